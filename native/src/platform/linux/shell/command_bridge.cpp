/*
 * Gives the program's own page a window.mirvo.core.invoke function and answers its calls natively.
 * The injected script posts each call as JSON text. on_message checks which page is shown, parses
 * the call and passes it to the command handler together with a callback. The answer returns
 * through PendingAnswer as JSON, and the script resolves or rejects the page's promise with it.
 */
#include "platform/linux/shell/command_bridge.hpp"

#include <memory>
#include <string>
#include <utility>

#include "platform/command_message.hpp"
#include "platform/linux/gobject_ptr.hpp"

namespace mirvo {

namespace {

// The same name stands in the script's messageHandlers.mirvo and in the signal detail "::mirvo";
// the three have to change together.
constexpr const char* MESSAGE_HANDLER = "mirvo";

// Calls and answers travel as the JSON texts of command_message.hpp.
constexpr const char* BRIDGE_SCRIPT = R"js(
(() => {
  "use strict";
  const handler = window.webkit.messageHandlers.mirvo;
  const invoke = (command, args = {}) =>
    new Promise((resolve) => resolve(handler.postMessage(JSON.stringify({ command: String(command), args }))))
      .then((answer) => {
        const { ok, value, error } = JSON.parse(answer);
        if (!ok) throw error;
        return value;
      });
  Object.defineProperty(window, "mirvo", {
    value: Object.freeze({ core: Object.freeze({ invoke }) }),
    enumerable: true,
  });
})();
)js";

// The page's pending promise: answered exactly once, on the main thread.
class PendingAnswer {
public:
    // WebKit only lends the context and the reply for the length of the signal, so both are
    // referenced here to allow an answer after on_message has returned.
    PendingAnswer(JSCContext* context, WebKitScriptMessageReply* reply)
        : m_context(add_ref(context))
        , m_reply(webkit_script_message_reply_ref(reply))
    {
    }

    void send(CommandAnswer answer)
    {
        const auto text = answer_message(std::move(answer));
        GObjectPtr<JSCValue> value(jsc_value_new_string(m_context.get(), text.c_str()));
        // A failed command is also returned as a value, with ok false in its JSON; the script then
        // throws the error it carries.
        webkit_script_message_reply_return_value(m_reply.get(), value.get());
    }

private:
    GObjectPtr<JSCContext> m_context;
    CHandle<WebKitScriptMessageReply, webkit_script_message_reply_unref> m_reply;
};

void refuse(JSCValue* message, WebKitScriptMessageReply* reply, std::string why)
{
    PendingAnswer(jsc_value_get_context(message), reply).send(std::unexpected(std::move(why)));
}

std::expected<CommandCall, std::string> read_call(JSCValue* message)
{
    // The script always posts a string. Other values are refused here, since jsc_value_to_string
    // would convert them to text.
    if (!jsc_value_is_string(message))
        return std::unexpected("Malformed command call");
    const CHandle<char, g_free> text(jsc_value_to_string(message));
    return read_command_call(text ? text.get() : "");
}

} // namespace

CommandBridge::CommandBridge(WebKitUserContentManager* content, PageOrigin origin, CommandHandler handler)
    : m_origin(std::move(origin))
    , m_handler(std::move(handler))
{
    webkit_user_content_manager_register_script_message_handler_with_reply(content, MESSAGE_HANDLER, nullptr);
    g_signal_connect(content, "script-message-with-reply-received::mirvo", G_CALLBACK(on_message), this);

    // Other pages, and frames inside this one, do not get the script.
    const std::string allowed = m_origin.every_page();
    const gchar* const allow_list[] = { allowed.c_str(), nullptr };
    const CHandle<WebKitUserScript, webkit_user_script_unref> script(webkit_user_script_new(BRIDGE_SCRIPT,
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr));
    webkit_user_content_manager_add_script(content, script.get());
}

gboolean CommandBridge::on_message(
    WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer self)
{
    auto& bridge = *static_cast<CommandBridge*>(self);
    // Until the view is set there is no page address, and calls are refused.
    const char* page = bridge.m_view ? webkit_web_view_get_uri(bridge.m_view) : nullptr;
    if (!page || !bridge.m_origin.holds(page)) {
        refuse(message, reply, "Command calls are accepted only from the program's own page");
        return TRUE;
    }

    auto call = read_call(message);
    if (!call) {
        refuse(message, reply, std::move(call.error()));
        return TRUE;
    }
    // Shared, so that copies of the callback refer to the one reply, which is kept until the last
    // copy is gone.
    auto pending = std::make_shared<PendingAnswer>(jsc_value_get_context(message), reply);
    bridge.m_handler(call->name, call->args, [pending](CommandAnswer answer) { pending->send(std::move(answer)); });
    // TRUE tells WebKit that the message is taken care of, even when the answer is still to come.
    return TRUE;
}

} // namespace mirvo
