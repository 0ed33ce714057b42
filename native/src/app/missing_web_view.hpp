#pragma once

#include "platform/shell.hpp"

namespace mirvo {

// What the window shell tells the user when the system's web view (on Windows the Microsoft Edge
// WebView2 runtime) cannot be found or started: the program cannot show its window without it.
WebViewMissingNotice missing_web_view_notice();

} // namespace mirvo
