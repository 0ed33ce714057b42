#include "platform/linux/tray/tray_popup_menu.hpp"

#include <memory>

#include <gdk/gdkx.h>

namespace mirvo {

TrayPopupMenu::TrayPopupMenu(std::vector<TrayMenuItem> items, std::string activate_item, TrayMenuHandler handler)
    : m_items(std::move(items))
    , m_activate_item(std::move(activate_item))
    , m_handler(std::move(handler))
{
}

TrayPopupMenu::~TrayPopupMenu()
{
    if (!m_menu)
        return;
    for (const Entry& entry : m_entries)
        g_signal_handlers_disconnect_by_data(entry.item, this);
    gtk_widget_destroy(m_menu.get());
}

void TrayPopupMenu::build()
{
    m_menu.reset(GTK_WIDGET(g_object_ref_sink(gtk_menu_new())));
    for (const TrayMenuItem& entry : m_items) {
        // The texts are shown as they are, without mnemonics, as in the exported menu.
        GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
        g_signal_connect(item, "activate", G_CALLBACK(on_item_activated), this);
        gtk_menu_shell_append(GTK_MENU_SHELL(m_menu.get()), item);
        m_entries.push_back({ item, entry.id });
    }
    gtk_widget_show_all(m_menu.get());
}

void TrayPopupMenu::pop_up()
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) {
        m_handler(m_activate_item);
        return;
    }
    if (!m_menu)
        build();

    // The click happened on the panel, so there is no event of this program's to anchor the
    // menu to: a stand-in for it names the pointer, whose grab the menu then takes.
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    GdkScreen* screen = nullptr;
    GdkRectangle at { 0, 0, 1, 1 };
    gdk_device_get_position(pointer, &screen, &at.x, &at.y);
    GdkWindow* root = gdk_screen_get_root_window(screen);
    std::unique_ptr<GdkEvent, decltype(&gdk_event_free)> trigger(gdk_event_new(GDK_BUTTON_RELEASE), gdk_event_free);
    trigger->button.window = GDK_WINDOW(g_object_ref(root)); // the event's own reference
    trigger->button.time = GDK_CURRENT_TIME;
    gdk_event_set_device(trigger.get(), pointer);
    gtk_menu_popup_at_rect(
        GTK_MENU(m_menu.get()), root, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger.get());
}

void TrayPopupMenu::on_item_activated(GtkMenuItem* item, gpointer self)
{
    auto* menu = static_cast<TrayPopupMenu*>(self);
    for (const Entry& entry : menu->m_entries) {
        if (entry.item == GTK_WIDGET(item)) {
            menu->m_handler(entry.id);
            return;
        }
    }
}

} // namespace mirvo
