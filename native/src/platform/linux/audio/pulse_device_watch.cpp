/*
 * Reports changes of the default sink or source, and the loss of the server, as device events. A
 * subscription notice does not carry the new names, so it sets off a server-info query, and
 * on_server_info compares the answer with m_defaults. The first answer, awaited in open, only sets
 * the names to compare with. The callbacks, and with them m_on_event, run on the connection's
 * mainloop thread with its lock held.
 */
#include "platform/linux/audio/pulse_device_watch.hpp"

namespace mirvo {

PulseDeviceWatch::PulseDeviceWatch(DeviceEventCallback on_event)
    : m_on_event(std::move(on_event))
{
}

std::expected<std::unique_ptr<PulseDeviceWatch>, std::string> PulseDeviceWatch::open(
    const std::string& client, DeviceEventCallback on_event)
{
    auto connection = PulseConnection::create(client);
    if (!connection)
        return std::unexpected(connection.error());
    std::unique_ptr<PulseDeviceWatch> watch(new PulseDeviceWatch(std::move(on_event)));
    watch->m_connection = std::move(*connection);
    PulseConnection& link = *watch->m_connection;

    // Declared after `watch`, so a failing return frees the lock before the watch's destructor
    // locks again.
    PulseLock lock(link.mainloop());
    pa_context* context = link.context();
    // The callbacks keep a raw pointer to the watch; it stays valid when the unique_ptr is
    // returned, as the object itself does not move.
    pa_context_set_state_callback(context, on_state, watch.get());
    pa_context_set_subscribe_callback(context, on_subscription, watch.get());
    const PulseOperationPtr subscribing(pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr));
    if (!subscribing)
        return std::unexpected("cannot watch the sound server: " + link.last_error());
    // Answered after the subscription is in place: no change falls between the two.
    if (!link.finish(PulseOperationPtr(pa_context_get_server_info(context, on_server_info, watch.get())))
        || !watch->m_known)
        return std::unexpected("no answer about the server: " + link.last_error());
    return watch;
}

PulseDeviceWatch::~PulseDeviceWatch()
{
    if (!m_connection)
        return;
    // Released at the end of this body, before the member m_connection is destroyed and takes the
    // lock itself.
    PulseLock lock(m_connection->mainloop());
    pa_context_set_subscribe_callback(m_connection->context(), nullptr, nullptr);
    // The disconnect that follows is no loss of the server.
    pa_context_set_state_callback(m_connection->context(), nullptr, nullptr);
}

void PulseDeviceWatch::on_state(pa_context* context, void* self)
{
    auto& watch = *static_cast<PulseDeviceWatch*>(self);
    // m_lost limits the loss to one event, even if the state changes again afterwards.
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) && !watch.m_lost) {
        watch.m_lost = true;
        watch.m_on_event(DeviceEvent::server_lost);
    }
    // This callback has replaced the one set by PulseConnection::create, so it must wake
    // wait_until itself; otherwise a broken connection would go unnoticed there until the time
    // limit.
    pa_threaded_mainloop_signal(watch.m_connection->mainloop(), 0);
}

void PulseDeviceWatch::on_subscription(
    pa_context* context, pa_subscription_event_type_t event, std::uint32_t, void* self)
{
    // The event value also holds the type of change in other bits, so it is masked before the
    // comparison.
    if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER)
        return;
    // Answered on this thread later; dropping the operation does not cancel it.
    const PulseOperationPtr asking(pa_context_get_server_info(context, on_server_info, self));
}

void PulseDeviceWatch::on_server_info(pa_context*, const pa_server_info* info, void* self)
{
    auto& watch = *static_cast<PulseDeviceWatch*>(self);
    // A failed query is answered with null. m_known then stays as it was, which is how open
    // notices that the first answer is missing.
    if (!info)
        return;
    const std::string_view sink = info->default_sink_name ? info->default_sink_name : "";
    const std::string_view source = info->default_source_name ? info->default_source_name : "";
    const bool first = !watch.m_known;
    // Compared before m_defaults is overwritten. If the sink goes from "a" to "b" while the source
    // stays "m", only default_output_changed is sent.
    const bool sink_changed = sink != watch.m_defaults.sink;
    const bool source_changed = source != watch.m_defaults.source;
    // Both strings are built before the assignment, so running out of memory there leaves the old
    // names in place. No exception may pass into the C library that called this.
    try {
        watch.m_defaults = PulseDefaults { std::string(sink), std::string(source) };
        watch.m_known = true;
    } catch (...) {
        // No memory for two names: the change is reported, the names are compared next time.
    }
    if (first)
        return;
    if (sink_changed)
        watch.m_on_event(DeviceEvent::default_output_changed);
    if (source_changed)
        watch.m_on_event(DeviceEvent::default_input_changed);
}

} // namespace mirvo
