#include "platform/windows/shell/command_bridge.hpp"

#include <string>
#include <utility>

#include <wrl/client.h>

#include "platform/command_message.hpp"
#include "platform/windows/shell/co_task_text.hpp"
#include "platform/windows/shell/com_callback.hpp"
#include "platform/windows/wide_text.hpp"

namespace mirvo {

namespace {

using Microsoft::WRL::ComPtr;

// Calls and answers travel as the JSON texts of command_message.hpp, each call with an id of
// its own that its answer carries back: a web message has no reply of its own. The ids begin
// with a mark of the document, so that an answer to a page since reloaded settles nothing.
constexpr const char* BRIDGE_SCRIPT = R"js(
(() => {
  "use strict";
  if (window !== window.top || location.origin !== ORIGIN || !window.chrome || !window.chrome.webview) return;
  const webview = window.chrome.webview;
  const documentMark = Math.random().toString(36).slice(2);
  const pending = new Map();
  let calls = 0;
  webview.addEventListener("message", (event) => {
    let answer;
    try {
      answer = JSON.parse(event.data);
    } catch {
      return;
    }
    const settle = pending.get(answer && answer.id);
    if (!settle) return;
    pending.delete(answer.id);
    if (answer.ok) settle.resolve(answer.value);
    else settle.reject(answer.error);
  });
  const invoke = (command, args = {}) =>
    new Promise((resolve, reject) => {
      const id = documentMark + "." + ++calls;
      const message = JSON.stringify({ id, command: String(command), args });
      pending.set(id, { resolve, reject });
      webview.postMessage(message);
    });
  Object.defineProperty(window, "mirvo", {
    value: Object.freeze({ core: Object.freeze({ invoke }) }),
    enumerable: true,
  });
})();
)js";

std::string bridge_script(const PageOrigin& origin)
{
    std::string script(BRIDGE_SCRIPT);
    const std::string_view placeholder = "ORIGIN";
    script.replace(script.find(placeholder), placeholder.size(), nlohmann::json(origin.origin()).dump());
    return script;
}

std::expected<CommandCall, std::string> read_call(ICoreWebView2WebMessageReceivedEventArgs* args)
{
    wchar_t* text = nullptr;
    if (FAILED(args->TryGetWebMessageAsString(&text))) // the page posted something other than a string
        return std::unexpected("Malformed command call");
    return read_command_call(taken_text(text));
}

} // namespace

// The view whose pages the answers go to, for as long as the bridge serves it.
struct CommandBridge::Page {
    ComPtr<ICoreWebView2> view;

    void post(CommandAnswer answer, nlohmann::json id) const
    {
        const auto text = wide_text(answer_message(std::move(answer), std::move(id)));
        view->PostWebMessageAsString(text.c_str());
    }
};

CommandBridge::CommandBridge(PageOrigin origin, CommandHandler handler)
    : m_origin(std::move(origin))
    , m_handler(std::move(handler))
{
}

CommandBridge::~CommandBridge() = default;

HRESULT CommandBridge::serve(ICoreWebView2* view)
{
    m_page = std::make_shared<Page>(ComPtr<ICoreWebView2>(view));
    const auto script = wide_text(bridge_script(m_origin));
    const HRESULT added = view->AddScriptToExecuteOnDocumentCreated(script.c_str(), nullptr);
    if (FAILED(added))
        return added;

    auto take_call = [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
        wchar_t* source = nullptr;
        const auto page = SUCCEEDED(args->get_Source(&source)) ? taken_text(source) : std::string();
        if (!m_origin.holds(page)) {
            m_page->post(std::unexpected("Command calls are accepted only from the program's own page"), nullptr);
            return S_OK;
        }
        auto call = read_call(args);
        if (!call) {
            m_page->post(std::unexpected(std::move(call.error())), nullptr);
            return S_OK;
        }
        std::weak_ptr<Page> answered_page = m_page;
        m_handler(call->name, call->args, [answered_page, id = std::move(call->id)](CommandAnswer answer) {
            if (const auto page = answered_page.lock())
                page->post(std::move(answer), id);
        });
        return S_OK;
    };
    EventRegistrationToken token;
    return view->add_WebMessageReceived(
        com_callback<ICoreWebView2WebMessageReceivedEventHandler>(std::move(take_call)).Get(), &token);
}

} // namespace mirvo
