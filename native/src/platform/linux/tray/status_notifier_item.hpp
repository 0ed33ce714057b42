#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "platform/linux/gobject_ptr.hpp"

namespace mirvo {

struct StatusNotifierItemProperties {
    std::string id;
    std::string title;
    std::string tooltip;
    std::string icon_name; // a themed icon beside the pixmap, or empty
    int icon_width = 0;
    int icon_height = 0;
    std::vector<unsigned char> icon_argb32; // network byte order: A, R, G, B per pixel
    std::string menu_path;
};

// An org.kde.StatusNotifierItem on the session bus: owns a name of its own, exports the item
// object and registers it with every org.kde.StatusNotifierWatcher that appears, so the icon
// comes back when a panel restarts. ItemIsMenu is true: panels open the menu on a click. Those
// that send Activate or ContextMenu instead leave the menu to the item, which hands the click
// to `on_activate`.
class StatusNotifierItem {
public:
    static std::expected<std::unique_ptr<StatusNotifierItem>, std::string> create(
        GDBusConnection* bus, StatusNotifierItemProperties properties, std::function<void()> on_activate);

    ~StatusNotifierItem();
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

private:
    StatusNotifierItem(
        GDBusConnection* bus, StatusNotifierItemProperties properties, std::function<void()> on_activate);

    GVariant* property(const char* name) const;
    void register_with_watcher();

    static void on_method_call(GDBusConnection*, const char* sender, const char* path, const char* interface,
        const char* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* on_get_property(GDBusConnection*, const char* sender, const char* path, const char* interface,
        const char* name, GError** error, gpointer self);
    static void on_name_acquired(GDBusConnection*, const char* name, gpointer self);
    static void on_name_lost(GDBusConnection*, const char* name, gpointer self);
    static void on_watcher_appeared(GDBusConnection*, const char* name, const char* owner, gpointer self);
    static void on_watcher_vanished(GDBusConnection*, const char* name, gpointer self);

    GObjectPtr<GDBusConnection> m_bus;
    StatusNotifierItemProperties m_properties;
    std::function<void()> m_on_activate;
    std::string m_bus_name;
    CHandle<GDBusNodeInfo, g_dbus_node_info_unref> m_introspection;
    guint m_registration = 0;
    guint m_name_ownership = 0;
    guint m_watcher_watch = 0;
    bool m_name_acquired = false;
    bool m_watcher_present = false;
    bool m_watcher_known = false;
};

} // namespace mirvo
