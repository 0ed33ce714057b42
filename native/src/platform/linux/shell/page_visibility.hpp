#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace mirvo {

// WebKit hides the page, and stops its animations and rendering, when the window is minimised or
// on another workspace (the window manager unmaps it), but not when other windows cover it whole.
// The X server tells a window so; while it does, the view is taken off the screen, so that the
// page counts as hidden too, and it comes back, painted anew, as soon as any of it shows.
void hide_page_while_covered(GtkWidget* window, WebKitWebView* view);

} // namespace mirvo
