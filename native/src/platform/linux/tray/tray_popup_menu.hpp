#pragma once

#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "platform/linux/gobject_ptr.hpp"
#include "platform/tray_icon.hpp"

namespace mirvo {

// The tray menu as the program shows it itself, for panels that leave the menu to the item:
// lxqt-panel never reads ItemIsMenu and sends Activate on a left click. Built from the same
// items as the exported menu, with the same handler.
class TrayPopupMenu {
public:
    TrayPopupMenu(std::vector<TrayMenuItem> items, std::string activate_item, TrayMenuHandler handler);
    ~TrayPopupMenu();
    TrayPopupMenu(const TrayPopupMenu&) = delete;
    TrayPopupMenu& operator=(const TrayPopupMenu&) = delete;

    // On X11, pops the menu up at the pointer. A Wayland popup needs a parent surface of this
    // program and the serial of a click on it, and the click went to the panel: there, and
    // without a display, the activation item is chosen instead.
    void pop_up();

private:
    struct Entry {
        GtkWidget* item; // owned by the menu
        std::string id;
    };

    void build();
    static void on_item_activated(GtkMenuItem* item, gpointer self);

    std::vector<TrayMenuItem> m_items;
    std::string m_activate_item;
    TrayMenuHandler m_handler;
    // Built on the first pop-up: GTK may not be set up when the tray is created.
    GObjectPtr<GtkWidget> m_menu;
    std::vector<Entry> m_entries;
};

} // namespace mirvo
