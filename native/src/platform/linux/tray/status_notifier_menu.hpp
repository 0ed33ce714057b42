#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include "platform/linux/gobject_ptr.hpp"
#include "platform/tray_icon.hpp"

namespace mirvo {

// A flat menu exported on the session bus as com.canonical.dbusmenu, for a StatusNotifierItem
// to name as its menu. A "clicked" event on an item calls the handler with that item's id.
class StatusNotifierMenu {
public:
    static std::expected<std::unique_ptr<StatusNotifierMenu>, std::string> create(
        const std::string& object_path, const std::vector<TrayMenuItem>& items, TrayMenuHandler handler);

    ~StatusNotifierMenu();
    StatusNotifierMenu(const StatusNotifierMenu&) = delete;
    StatusNotifierMenu& operator=(const StatusNotifierMenu&) = delete;

private:
    struct Entry {
        GObjectPtr<DbusmenuMenuitem> item;
        std::string id;
    };

    explicit StatusNotifierMenu(TrayMenuHandler handler);
    static void on_item_activated(DbusmenuMenuitem* item, guint timestamp, gpointer self);

    TrayMenuHandler m_handler;
    GObjectPtr<DbusmenuMenuitem> m_root;
    std::vector<Entry> m_entries;
    GObjectPtr<DbusmenuServer> m_server;
};

} // namespace mirvo
