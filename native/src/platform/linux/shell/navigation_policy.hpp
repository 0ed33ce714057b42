#pragma once

#include <webkit2/webkit2.h>

#include "platform/linux/shell/page_scheme.hpp"

namespace mirvo {

class Opener;

// Keeps the window on the page's origin. A link that would leave it never loads inside the
// window; a main-button click on a target="_blank" link, or any link clicked with Ctrl or
// Shift, opens in the system's browser when it is http, https, mailto or tel.
void keep_window_on_page(WebKitWebView* view, PageOrigin origin, Opener& opener);

} // namespace mirvo
