#pragma once

#include "platform/shell.hpp"

namespace mirvo {

class Opener;

// Tells the user, in a message box of the system's with no window under it, that the web view
// cannot be started, and opens the notice's help address when they answer Yes.
void tell_web_view_missing(const WebViewMissingNotice& notice, Opener& opener);

} // namespace mirvo
