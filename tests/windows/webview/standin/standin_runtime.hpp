#pragma once

// A stand-in of the WebView2 runtime for the Windows shell's tests, built as a DLL named like the
// SDK's loader and put beside the test in its place. It hands the shell objects of the SDK's
// interfaces, records what the shell asks of them, and plays the page and the runtime's events
// on the test's word. No browser runs: what a page does with what the shell gives it is not seen.

#include <map>
#include <string>
#include <vector>

#include "platform/windows/shell/webview2.hpp"

#ifdef MIRVO_STANDIN_BUILDING
#define STANDIN_API __declspec(dllexport)
#else
#define STANDIN_API __declspec(dllimport)
#endif

namespace standin {

struct ResourceFilter {
    std::wstring uri;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
};

// What the shell answered a request with.
struct Response {
    bool answered = false;
    int status = 0;
    std::wstring reason;
    std::wstring headers;
    std::string body;
};

struct NewWindow {
    bool handled = false;
};

class STANDIN_API Runtime {
public:
    // How the next start goes: a failure the loader answers at once, or one the environment's or
    // the web view's start reports later.
    HRESULT fail_at_once = S_OK;
    HRESULT fail_environment = S_OK;
    HRESULT fail_controller = S_OK;
    // Whether the environment offers the controller options (ICoreWebView2Environment10).
    bool offers_options = true;

    // What the shell asked.
    std::wstring user_data_folder;
    HWND parent = nullptr;
    bool in_private = false; // the web view was asked for with private mode on
    RECT bounds {};
    bool visible_asked = false;
    int focus_moves = 0;
    bool closed = false;
    std::vector<std::wstring> navigations;
    std::vector<ResourceFilter> filters;
    std::map<std::string, BOOL> settings; // by the setting's name, e.g. "AreDevToolsEnabled"
    std::vector<std::wstring> document_scripts;
    std::vector<std::wstring> posted; // web messages to the page, as strings

    // Back to a runtime that was never asked for anything.
    void reset();

    // A request of the page: what the shell's WebResourceRequested handler answered.
    Response request(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context);
    // A web message from the page at `source`: a string, or (json_only) a JSON value that is not one.
    void post_from_page(const std::wstring& source, const std::wstring& message, bool json_only = false);
    // A navigation the page starts: whether the shell let it go on.
    bool navigate_from_page(const std::wstring& uri, bool by_user);
    // A new window the page asks for.
    NewWindow open_window_from_page(const std::wstring& uri, bool by_user);
};

STANDIN_API Runtime& runtime();

} // namespace standin
