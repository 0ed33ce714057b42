/*
 * Shows a tray icon by exporting an object on the session bus and announcing it to the panel's
 * watcher. create() exports the object, claims a bus name and watches for the watcher; from then
 * on GDBus callbacks drive everything. Panels read the icon and texts through on_get_property, and
 * their clicks reach the owner's function through on_method_call. The name and the watcher can
 * arrive in either order, so two flags on the item record which is there, and the later arrival
 * triggers the registration.
 */
#include "platform/linux/tray/status_notifier_item.hpp"

#include <atomic>
#include <iostream>

#include <unistd.h>

namespace mirvo {

namespace {

constexpr const char* ITEM_INTERFACE = "org.kde.StatusNotifierItem";
constexpr const char* ITEM_PATH = "/StatusNotifierItem";
constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";
constexpr const char* WATCHER_PATH = "/StatusNotifierWatcher";

// Methods a panel may call. ItemIsMenu tells panels to open the menu themselves; one that sends
// Activate or ContextMenu instead does not, so the item shows the menu then. SecondaryActivate
// and Scroll do nothing. Signals are declared for panels that subscribe to them: nothing here
// ever changes, so they are never sent.
constexpr const char* ITEM_INTROSPECTION = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Each item in a process needs a name of its own.
std::string next_bus_name()
{
    // Shared by all items of the process and atomic, so two items made at once still get different
    // numbers. In process 4242 the first name ends in -4242-1 and the second in -4242-2.
    static std::atomic<unsigned> counter { 0 };
    return "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

// An array with a single entry: width, height and the pixel bytes. At four bytes a pixel, a 22 by
// 22 icon needs 22 * 22 * 4 = 1936 bytes. The bytes are copied into the variant, which is returned
// as a floating reference.
GVariant* pixmaps(const StatusNotifierItemProperties& properties)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    g_variant_builder_add_value(&builder,
        g_variant_new("(ii@ay)", properties.icon_width, properties.icon_height,
            g_variant_new_fixed_array(
                G_VARIANT_TYPE_BYTE, properties.icon_argb32.data(), properties.icon_argb32.size(), 1)));
    return g_variant_builder_end(&builder);
}

// With no entry to take the type from, an empty array has to be told its element type.
GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

using GErrorPtr = CHandle<GError, g_error_free>;

// Accepts an empty pointer, so callers can pass on whatever GLib left in their error variable.
std::string describe(const GErrorPtr& error) { return error ? error->message : "unknown error"; }

} // namespace

StatusNotifierItem::StatusNotifierItem(
    GDBusConnection* bus, StatusNotifierItemProperties properties, std::function<void()> on_activate)
    : m_bus(add_ref(bus))
    , m_properties(std::move(properties))
    , m_on_activate(std::move(on_activate))
    , m_bus_name(next_bus_name())
{
}

std::expected<std::unique_ptr<StatusNotifierItem>, std::string> StatusNotifierItem::create(
    GDBusConnection* bus, StatusNotifierItemProperties properties, std::function<void()> on_activate)
{
    // Owned from the start, so an early return below runs the destructor, which undoes just the
    // steps already taken. The callbacks get the item's plain address; it stays valid when the
    // unique_ptr is returned, because the object itself does not move.
    std::unique_ptr<StatusNotifierItem> item(
        new StatusNotifierItem(bus, std::move(properties), std::move(on_activate)));

    GError* malformed = nullptr;
    item->m_introspection.reset(g_dbus_node_info_new_for_xml(ITEM_INTROSPECTION, &malformed));
    if (!item->m_introspection)
        return std::unexpected("the StatusNotifierItem interface is malformed: " + describe(GErrorPtr(malformed)));

    // No setter is given, as the interface declares its properties read-only.
    static const GDBusInterfaceVTable vtable { on_method_call, on_get_property, nullptr, {} };
    GError* unexported = nullptr;
    // The object is exported before the name is claimed and the watcher is told, so a panel that
    // reacts at once already finds it. An id of 0 means failure.
    item->m_registration = g_dbus_connection_register_object(bus, ITEM_PATH,
        g_dbus_node_info_lookup_interface(item->m_introspection.get(), ITEM_INTERFACE), &vtable, item.get(), nullptr,
        &unexported);
    if (!item->m_registration)
        return std::unexpected("the StatusNotifierItem could not be exported: " + describe(GErrorPtr(unexported)));

    // Registration with a watcher waits for both the name and a watcher, whichever comes last.
    item->m_name_ownership = g_bus_own_name_on_connection(bus, item->m_bus_name.c_str(),
        G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_name_acquired, on_name_lost, item.get(), nullptr);
    // GLib reports the watcher's state once at the start, present or absent, and again at each
    // change. That first report is what lets on_watcher_vanished tell a missing panel from one
    // that went away.
    item->m_watcher_watch = g_bus_watch_name_on_connection(bus, WATCHER_NAME, G_BUS_NAME_WATCHER_FLAGS_NONE,
        on_watcher_appeared, on_watcher_vanished, item.get(), nullptr);
    return item;
}

StatusNotifierItem::~StatusNotifierItem()
{
    // Neither GLib call below runs a callback once it has returned. Giving up the name is
    // what tells the watcher that the item is gone.
    if (m_watcher_watch)
        g_bus_unwatch_name(m_watcher_watch);
    if (m_name_ownership)
        g_bus_unown_name(m_name_ownership);
    // Goes through the item's own reference to the connection, so it works even if the caller has
    // dropped theirs.
    if (m_registration)
        g_dbus_connection_unregister_object(m_bus.get(), m_registration);
}

// Builds a new floating variant at each call, which GDBus takes over. Null means the name is
// unknown, and on_get_property turns that into a D-Bus error. The type of each value must match
// the one declared in ITEM_INTROSPECTION.
GVariant* StatusNotifierItem::property(const char* name) const
{
    const std::string_view key(name);
    if (key == "Category")
        return g_variant_new_string("ApplicationStatus");
    if (key == "Id")
        return g_variant_new_string(m_properties.id.c_str());
    if (key == "Title")
        return g_variant_new_string(m_properties.title.c_str());
    if (key == "Status")
        return g_variant_new_string("Active");
    if (key == "WindowId")
        return g_variant_new_int32(0);
    if (key == "IconPixmap")
        return pixmaps(m_properties);
    if (key == "OverlayIconPixmap" || key == "AttentionIconPixmap")
        return no_pixmaps();
    // The @ in the format takes a finished variant for the pixmaps; the tooltip goes into the
    // third field, and the unused fields stay empty but present.
    if (key == "ToolTip")
        return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), m_properties.tooltip.c_str(), "");
    if (key == "ItemIsMenu")
        return g_variant_new_boolean(TRUE);
    if (key == "Menu")
        return g_variant_new_object_path(m_properties.menu_path.c_str());
    if (key == "IconName")
        return g_variant_new_string(m_properties.icon_name.c_str());
    // Declared properties without a value here still need an answer: falling through to null would
    // make the read fail.
    if (key == "IconThemePath" || key == "OverlayIconName" || key == "AttentionIconName" || key == "AttentionMovieName")
        return g_variant_new_string("");
    return nullptr;
}

// Called by whichever of on_name_acquired and on_watcher_appeared completes the pair, and again
// when a watcher returns. The call does not block, and its callback is given no item, so a reply
// that comes after the item's destruction touches nothing of it.
void StatusNotifierItem::register_with_watcher()
{
    // The answer only matters when it is a refusal; nobody else acts on it.
    g_dbus_connection_call(
        m_bus.get(), WATCHER_NAME, WATCHER_PATH, WATCHER_NAME, "RegisterStatusNotifierItem",
        g_variant_new("(s)", m_bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* bus, GAsyncResult* result, gpointer) {
            GError* refusal = nullptr;
            const CHandle<GVariant, g_variant_unref> reply(
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &refusal));
            const GErrorPtr error(refusal);
            if (!reply)
                std::cerr << "tray: the StatusNotifierWatcher refused the tray icon: " << describe(error) << '\n';
        },
        nullptr);
}

void StatusNotifierItem::on_method_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
    GVariant*, GDBusMethodInvocation* invocation, gpointer self)
{
    // Answered before the menu is shown, so the panel does not wait for m_on_activate to return.
    // This call also gives up the invocation, which must not be used afterwards. Methods that do
    // nothing here get the same empty reply.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    const std::string_view name(method);
    if (name == "Activate" || name == "ContextMenu")
        static_cast<StatusNotifierItem*>(self)->m_on_activate();
}

GVariant* StatusNotifierItem::on_get_property(
    GDBusConnection*, const char*, const char*, const char*, const char* name, GError** error, gpointer self)
{
    GVariant* value = static_cast<StatusNotifierItem*>(self)->property(name);
    // GDBus expects the error to be set whenever a getter returns null.
    if (!value)
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No such property: %s", name);
    return value;
}

void StatusNotifierItem::on_name_acquired(GDBusConnection*, const char*, gpointer self)
{
    auto* item = static_cast<StatusNotifierItem*>(self);
    item->m_name_acquired = true;
    // If no watcher is there yet, nothing is sent now; on_watcher_appeared finds m_name_acquired
    // set and registers later.
    if (item->m_watcher_present)
        item->register_with_watcher();
}

// Also runs when the name could not be had in the first place. Clearing the flag keeps a watcher
// that appears later from being given a name the item does not own.
void StatusNotifierItem::on_name_lost(GDBusConnection*, const char* name, gpointer self)
{
    auto* item = static_cast<StatusNotifierItem*>(self);
    item->m_name_acquired = false;
    std::cerr << "tray: lost the bus name " << name << "; the tray icon is gone\n";
}

// Runs for each new owner of the watcher's name. After a panel restart m_name_acquired is still
// set, so the item registers with the new watcher, which knows nothing of the earlier
// registration.
void StatusNotifierItem::on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer self)
{
    auto* item = static_cast<StatusNotifierItem*>(self);
    item->m_watcher_present = true;
    item->m_watcher_known = true;
    if (item->m_name_acquired)
        item->register_with_watcher();
}

void StatusNotifierItem::on_watcher_vanished(GDBusConnection*, const char*, gpointer self)
{
    auto* item = static_cast<StatusNotifierItem*>(self);
    // Cleared before the message check, so that on_name_acquired does not call a watcher that has
    // left.
    item->m_watcher_present = false;
    // Said once, at start: a panel that restarts later is not news.
    if (!item->m_watcher_known) {
        item->m_watcher_known = true;
        std::cerr << "tray: no StatusNotifierWatcher on the session bus; the tray icon appears when a panel starts\n";
    }
}

} // namespace mirvo
