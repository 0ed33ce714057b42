/*
 * Runs one sound-server connection on a mainloop thread and turns PulseAudio's asynchronous calls
 * into waits with a time limit. The waiting thread holds the lock and sleeps in wait_until;
 * callbacks on the mainloop thread signal it, and it then tests its condition again. finish builds
 * on this for single operations, and create uses it to wait for the context to become ready.
 */
#include "platform/linux/audio/pulse_connection.hpp"

#include <pulse/rtclock.h>

namespace mirvo {

namespace {

// Long enough for a busy server, short enough that a stalled one costs a few seconds only.
constexpr pa_usec_t RESPONSE_TIME_LIMIT = 5 * PA_USEC_PER_SEC;

void signal_mainloop(pa_context*, void* mainloop)
{
    // The 0 means that the mainloop thread does not wait for the woken thread to accept the
    // signal.
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(mainloop), 0);
}

void signal_operation_done(pa_operation*, void* mainloop)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(mainloop), 0);
}

// Lives on the stack of wait_until. The mainloop thread sets rang and the waiter reads it, both
// under the mainloop's lock.
struct Alarm {
    pa_threaded_mainloop* mainloop;
    bool rang = false;
};

void ring(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* alarm)
{
    auto* state = static_cast<Alarm*>(alarm);
    state->rang = true;
    pa_threaded_mainloop_signal(state->mainloop, 0);
}

} // namespace

std::expected<std::unique_ptr<PulseConnection>, std::string> PulseConnection::create(const std::string& client)
{
    // Created first, so that an early return leaves the clean-up to the destructor, which skips a
    // context that was not made and a thread that was not started.
    std::unique_ptr<PulseConnection> connection(new PulseConnection);
    connection->m_mainloop.reset(pa_threaded_mainloop_new());
    if (!connection->m_mainloop)
        return std::unexpected("cannot create the PulseAudio mainloop");
    pa_threaded_mainloop* mainloop = connection->mainloop();

    connection->m_context.reset(pa_context_new(pa_threaded_mainloop_get_api(mainloop), client.c_str()));
    if (!connection->m_context)
        return std::unexpected("cannot create a PulseAudio context");
    pa_context* context = connection->context();
    pa_context_set_state_callback(context, signal_mainloop, mainloop);
    // No autospawn: the program records from the sound server the desktop runs, it never
    // starts one of its own.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return std::unexpected(connection->last_error());

    // Until the thread runs, nothing else touches the context, so the calls above need no lock;
    // those below do.
    if (pa_threaded_mainloop_start(mainloop) < 0)
        return std::unexpected("cannot start the PulseAudio mainloop thread");
    connection->m_running = true;

    // Declared after `connection`, so a failing return releases the lock before the connection's
    // destructor takes it again.
    PulseLock lock(mainloop);
    if (!connection->wait_until([context] { return pa_context_get_state(context) == PA_CONTEXT_READY; }))
        return std::unexpected("cannot connect to the sound server: " + connection->last_error());
    return connection;
}

PulseConnection::~PulseConnection()
{
    if (m_context) {
        PulseLock lock(mainloop());
        pa_context_set_state_callback(context(), nullptr, nullptr);
        pa_context_disconnect(context());
        m_context.reset();
    }
    // Stopped outside the lock's scope: stopping waits for the thread to end, and the thread needs
    // that lock to get there.
    if (m_running)
        pa_threaded_mainloop_stop(mainloop());
}

bool PulseConnection::wait_until(const std::function<bool()>& done)
{
    Alarm alarm { mainloop() };
    // The timer rings into `alarm`, so it is freed before `alarm` goes, however the wait ends.
    // Its release function lives in the mainloop's table, not in the library.
    const auto free_timer
        = [api = pa_threaded_mainloop_get_api(mainloop())](pa_time_event* timer) { api->time_free(timer); };
    const std::unique_ptr<pa_time_event, decltype(free_timer)> timer(
        pa_context_rttime_new(context(), pa_rtclock_now() + RESPONSE_TIME_LIMIT, ring, &alarm), free_timer);
    // A wake-up may come from another callback, so all the conditions are tested again each time.
    // The wait gives up the lock while asleep, which lets the callbacks run.
    while (!done() && !alarm.rang && PA_CONTEXT_IS_GOOD(pa_context_get_state(context())))
        pa_threaded_mainloop_wait(mainloop());
    // Asked once more, so a condition that came true just as the alarm rang still counts as
    // success.
    return done();
}

bool PulseConnection::finish(PulseOperationPtr operation)
{
    if (!operation)
        return false;
    pa_operation_set_state_callback(operation.get(), signal_operation_done, mainloop());
    pa_operation* running = operation.get();
    const bool finished = wait_until([running] { return pa_operation_get_state(running) != PA_OPERATION_RUNNING; });
    if (!finished)
        pa_operation_cancel(running);
    pa_operation_set_state_callback(running, nullptr, nullptr);
    // An operation also leaves the running state by being cancelled, so only DONE counts as
    // success.
    return finished && pa_operation_get_state(running) == PA_OPERATION_DONE;
}

std::string PulseConnection::last_error() const { return pa_strerror(pa_context_errno(context())); }

} // namespace mirvo
