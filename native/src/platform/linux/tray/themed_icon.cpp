/*
 * Looks the name up in the default screen's GTK icon theme, testing for a missing screen first.
 */
#include "platform/linux/tray/themed_icon.hpp"

#include <gtk/gtk.h>

namespace mirvo {

std::string installed_icon_name(const std::string& name)
{
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen || !gtk_icon_theme_has_icon(gtk_icon_theme_get_for_screen(screen), name.c_str()))
        return {};
    return name;
}

} // namespace mirvo
