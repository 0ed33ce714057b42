#pragma once

#include "platform/windows/shell/page_origin.hpp"
#include "platform/windows/shell/webview2.hpp"

namespace mirvo {

class Opener;

// Keeps the view on the page's origin. A navigation that would leave it never starts; the page
// never gets a second window: a link that asks for one (target="_blank", or a click with Ctrl or
// Shift), when the user clicked it, opens in the system's browser when it is http, https, mailto
// or tel. `opener` must outlive the view.
HRESULT keep_view_on_page(ICoreWebView2* view, PageOrigin origin, Opener& opener);

} // namespace mirvo
