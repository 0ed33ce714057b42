#include "platform/linux/tray/status_notifier_menu.hpp"

namespace mirvo {

StatusNotifierMenu::StatusNotifierMenu(TrayMenuHandler handler)
    : m_handler(std::move(handler))
{
}

std::expected<std::unique_ptr<StatusNotifierMenu>, std::string> StatusNotifierMenu::create(
    const std::string& object_path, const std::vector<TrayMenuItem>& items, TrayMenuHandler handler)
{
    if (!handler)
        return std::unexpected("no handler for the tray menu");

    std::unique_ptr<StatusNotifierMenu> menu(new StatusNotifierMenu(std::move(handler)));
    menu->m_root.reset(dbusmenu_menuitem_new());
    for (const TrayMenuItem& entry : items) {
        // An underscore would turn into a mnemonic marker; the texts are shown as they are.
        GObjectPtr<DbusmenuMenuitem> item(dbusmenu_menuitem_new());
        dbusmenu_menuitem_property_set(item.get(), DBUSMENU_MENUITEM_PROP_LABEL, entry.text.c_str());
        dbusmenu_menuitem_property_set_bool(item.get(), DBUSMENU_MENUITEM_PROP_ENABLED, TRUE);
        dbusmenu_menuitem_property_set_bool(item.get(), DBUSMENU_MENUITEM_PROP_VISIBLE, TRUE);
        if (!dbusmenu_menuitem_child_append(menu->m_root.get(), item.get()))
            return std::unexpected("the tray menu item \"" + entry.id + "\" could not be added");
        g_signal_connect(
            item.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_item_activated), menu.get());
        menu->m_entries.push_back({ std::move(item), entry.id });
    }

    // The server takes the session bus itself and exports the menu once it has it.
    menu->m_server.reset(dbusmenu_server_new(object_path.c_str()));
    dbusmenu_server_set_root(menu->m_server.get(), menu->m_root.get());
    return menu;
}

StatusNotifierMenu::~StatusNotifierMenu()
{
    // The server or a queued event may still hold an item; none of them may call back into
    // this object once it is gone.
    for (Entry& entry : m_entries)
        g_signal_handlers_disconnect_by_data(entry.item.get(), this);
}

void StatusNotifierMenu::on_item_activated(DbusmenuMenuitem* item, guint, gpointer self)
{
    auto* menu = static_cast<StatusNotifierMenu*>(self);
    for (const Entry& entry : menu->m_entries) {
        if (entry.item.get() == item) {
            menu->m_handler(entry.id);
            return;
        }
    }
}

} // namespace mirvo
