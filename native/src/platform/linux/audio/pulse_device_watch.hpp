#pragma once

#include <expected>
#include <memory>
#include <string>

#include "platform/audio_layer.hpp"
#include "platform/linux/audio/pulse_connection.hpp"
#include "platform/linux/audio/pulse_queries.hpp"

namespace mirvo {

// Watches the server's default sink and source on a connection of its own. The server tells of
// a changed default as a change of the server; the watch then asks for the defaults and reports
// each that is another device than before. A failed connection is the server lost. Its
// callbacks run on the connection's mainloop thread.
class PulseDeviceWatch final : public DeviceWatch {
public:
    // `client` is the name the connection gives the server.
    static std::expected<std::unique_ptr<PulseDeviceWatch>, std::string> open(
        const std::string& client, DeviceEventCallback on_event);
    ~PulseDeviceWatch() override;
    PulseDeviceWatch(const PulseDeviceWatch&) = delete;
    PulseDeviceWatch& operator=(const PulseDeviceWatch&) = delete;

private:
    explicit PulseDeviceWatch(DeviceEventCallback on_event);

    static void on_state(pa_context* context, void* self);
    static void on_subscription(pa_context* context, pa_subscription_event_type_t event, std::uint32_t, void* self);
    static void on_server_info(pa_context*, const pa_server_info* info, void* self);

    DeviceEventCallback m_on_event;
    // Under the mainloop lock.
    PulseDefaults m_defaults;
    bool m_known = false; // m_defaults holds the server's first answer
    bool m_lost = false;
    // Last, so that it goes first: no callback runs once its mainloop has stopped.
    std::unique_ptr<PulseConnection> m_connection;
};

} // namespace mirvo
