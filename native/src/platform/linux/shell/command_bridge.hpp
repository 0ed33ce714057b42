#pragma once

#include <webkit2/webkit2.h>

#include "platform/linux/shell/page_scheme.hpp"
#include "platform/shell.hpp"

namespace mirvo {

// The page's way into the program: the global object `window.mirvo`, placed into every page
// of `origin` before its own scripts run. `mirvo.core.invoke(command, args)` sends
// the call as a script message and answers with a promise that resolves with the JSON result
// or rejects with the plain error text.
class CommandBridge {
public:
    CommandBridge(WebKitUserContentManager* content, PageOrigin origin, CommandHandler handler);
    CommandBridge(const CommandBridge&) = delete;
    CommandBridge& operator=(const CommandBridge&) = delete;

    // Calls are taken only from the page of this view.
    void serve(WebKitWebView* view) { m_view = view; }

private:
    static gboolean on_message(
        WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer self);

    PageOrigin m_origin;
    CommandHandler m_handler;
    WebKitWebView* m_view = nullptr;
};

} // namespace mirvo
