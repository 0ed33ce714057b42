/*
 * Keeps the desktop from suspending when idle by opening an Inhibit request at the portal and
 * closing it when no longer needed. hold and release only record the wish on the main thread and
 * call settle, which compares m_wanted with m_handle and makes the call that brings them in line.
 * The portal's answer ends in inhibited or refused.
 */
#include "platform/linux/portal_sleep_inhibitor.hpp"

#include <iostream>

#include <gio/gio.h>

#include "platform/c_handle.hpp"
#include "platform/main_thread.hpp"

namespace mirvo {

namespace {

constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr guint32 INHIBIT_SUSPEND = 4; // idle suspend only: the screen still locks

} // namespace

void PortalSleepInhibitor::hold(std::string_view reason)
{
    // The reason is copied because the caller's view may be gone when the task runs.
    post_to_main([this, reason = std::string(reason)] {
        m_wanted = true;
        m_reason = reason;
        settle();
    });
}

void PortalSleepInhibitor::release()
{
    post_to_main([this] {
        m_wanted = false;
        settle();
    });
}

void PortalSleepInhibitor::settle()
{
    // One Inhibit call is in flight at a time. If release comes meanwhile, only m_wanted changes;
    // the answer then stores the handle, and the settle after it closes the request.
    if (m_asking)
        return; // settled again when the answer comes
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) {
        if (m_wanted)
            refused("no session bus");
        return;
    }
    const CHandle<GDBusConnection, g_object_unref> owned(bus);
    // A hold while a request is already open matches neither branch, so that request stays, with
    // the reason it was made with.
    if (m_wanted && m_handle.empty()) {
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "reason", g_variant_new_string(m_reason.c_str()));
        m_asking = true;
        g_dbus_connection_call(
            bus, PORTAL_NAME, PORTAL_PATH, "org.freedesktop.portal.Inhibit", "Inhibit",
            g_variant_new("(sua{sv})", "", INHIBIT_SUSPEND, &options), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
            -1, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer self) {
                auto& inhibitor = *static_cast<PortalSleepInhibitor*>(self);
                GError* error = nullptr;
                GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                inhibitor.m_asking = false;
                if (!reply) {
                    const CHandle<GError, g_error_free> owned_error(error);
                    inhibitor.refused(error->message);
                    return;
                }
                const CHandle<GVariant, g_variant_unref> owned_reply(reply);
                const char* handle = nullptr;
                g_variant_get(reply, "(&o)", &handle);
                // The "&o" format lends a pointer into the reply; inhibited takes a std::string,
                // so the handle is copied before the reply is released.
                inhibitor.inhibited(handle);
            },
            this);
    } else if (!m_wanted && !m_handle.empty()) {
        // Nobody waits for the answer to Close. The handle is cleared at once, so the next hold
        // opens a new request.
        g_dbus_connection_call(bus, PORTAL_NAME, m_handle.c_str(), "org.freedesktop.portal.Request", "Close", nullptr,
            nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
        m_handle.clear();
    }
}

void PortalSleepInhibitor::inhibited(std::string handle)
{
    m_handle = std::move(handle);
    settle();
}

void PortalSleepInhibitor::refused(const std::string& why)
{
    // The recording goes on; only the desktop may now suspend during it.
    std::cerr << "Mirvo: the desktop cannot be kept from suspending while recording: " << why << '\n';
    // With the wish withdrawn, settle does not ask again until the next hold.
    m_wanted = false;
}

} // namespace mirvo
