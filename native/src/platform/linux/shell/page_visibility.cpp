/*
 * Takes the web view off the screen while its window is fully covered and puts it back otherwise.
 */
#include "platform/linux/shell/page_visibility.hpp"

namespace mirvo {

namespace {

gboolean on_visibility(GtkWidget*, GdkEventVisibility* event, gpointer view)
{
    gtk_widget_set_child_visible(GTK_WIDGET(view), event->state != GDK_VISIBILITY_FULLY_OBSCURED);
    return FALSE;
}

} // namespace

void hide_page_while_covered(GtkWidget* window, WebKitWebView* view)
{
    gtk_widget_add_events(window, GDK_VISIBILITY_NOTIFY_MASK);
    // Tied to the view's lifetime: the handler goes when the view does.
    g_signal_connect_object(window, "visibility-notify-event", G_CALLBACK(on_visibility), view, G_CONNECT_DEFAULT);
}

} // namespace mirvo
