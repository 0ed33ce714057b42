#pragma once

#include "platform/shell.hpp"
#include "platform/windows/shell/page_origin.hpp"
#include "platform/windows/shell/webview2.hpp"

namespace mirvo {

// Answers every request of the view's pages itself: the page's files, with their content types,
// for addresses of the private origin, and 403 for anything else, so that nothing beyond the
// program's own files ever loads, and no request of the page reaches the network.
HRESULT serve_page_requests(
    ICoreWebView2* view, ICoreWebView2Environment* environment, PageOrigin origin, PageFileSource files);

} // namespace mirvo
