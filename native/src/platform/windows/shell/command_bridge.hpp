#pragma once

#include <memory>

#include "platform/shell.hpp"
#include "platform/windows/shell/page_origin.hpp"
#include "platform/windows/shell/webview2.hpp"

namespace mirvo {

// The page's way into the program: the global object `window.mirvo`, placed into every page of
// `origin` before its own scripts run. `mirvo.core.invoke(command, args)` posts the call as a
// web message and answers with a promise that resolves with the JSON result or rejects with the
// plain error text. Calls from any page of another origin are refused.
class CommandBridge {
public:
    CommandBridge(PageOrigin origin, CommandHandler handler);
    CommandBridge(const CommandBridge&) = delete;
    CommandBridge& operator=(const CommandBridge&) = delete;
    // Answers that come later are dropped: their page has gone with the view.
    ~CommandBridge();

    // Takes the calls of this view's pages.
    HRESULT serve(ICoreWebView2* view);

private:
    struct Page;

    PageOrigin m_origin;
    CommandHandler m_handler;
    std::shared_ptr<Page> m_page;
};

} // namespace mirvo
