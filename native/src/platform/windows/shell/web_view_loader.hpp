#pragma once

#include <expected>
#include <string>

#include "platform/c_handle.hpp"
#include "platform/windows/shell/webview2.hpp"

namespace mirvo {

// The WebView2 SDK's loader, WebView2Loader.dll, shipped beside the program: it finds the
// installed runtime by the SDK's own rules (the Evergreen runtime per machine or per user, its
// channels, the policies an administrator set) and starts it. Loaded when the shell starts rather
// than linked, so that a loader gone missing is reported like a missing runtime, by the shell,
// instead of by the system before the program runs; tests put a stand-in runtime in its place.
class WebViewLoader {
public:
    // The loader beside the program, or the description of why it cannot be loaded.
    static std::expected<WebViewLoader, std::string> load();

    // Starts the runtime's environment; `done` is called, on this thread, with the outcome, unless
    // the start fails at once (the runtime is not installed), which the result says.
    HRESULT create_environment(
        const wchar_t* user_data_folder, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) const;

private:
    using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(
        PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

    WebViewLoader(HMODULE module, CreateEnvironment create)
        : m_module(module)
        , m_create(create)
    {
    }

    CHandle<HINSTANCE__, FreeLibrary> m_module;
    CreateEnvironment m_create;
};

// "0x80070002", as Windows writes an HRESULT.
std::string hresult_text(HRESULT result);

} // namespace mirvo
