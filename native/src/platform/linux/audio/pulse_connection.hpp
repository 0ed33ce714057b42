#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include <pulse/pulseaudio.h>

#include "platform/c_handle.hpp"

namespace mirvo {

using PulseOperationPtr = CHandle<pa_operation, pa_operation_unref>;

// Holds the threaded mainloop's lock for a scope. Every call into a context or stream made
// outside the mainloop's own thread needs it.
class PulseLock {
public:
    explicit PulseLock(pa_threaded_mainloop* mainloop)
        : m_mainloop(mainloop)
    {
        pa_threaded_mainloop_lock(m_mainloop);
    }
    ~PulseLock() { pa_threaded_mainloop_unlock(m_mainloop); }
    PulseLock(const PulseLock&) = delete;
    PulseLock& operator=(const PulseLock&) = delete;

private:
    pa_threaded_mainloop* m_mainloop;
};

// A connection to the sound server with a mainloop thread of its own. Each capture has its
// own, so that a capture's callbacks, failure and release touch nothing else. Every wait is
// bounded: a stalled server must not hang the window or the end of a recording.
class PulseConnection {
public:
    // `client` is the application name the server lists the connection under.
    static std::expected<std::unique_ptr<PulseConnection>, std::string> create(const std::string& client);
    // Disconnects and stops the mainloop thread; no callback of this connection runs afterwards.
    // Must not run with the lock held.
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    pa_threaded_mainloop* mainloop() const { return m_mainloop.get(); }
    pa_context* context() const { return m_context.get(); }

    // The following need the lock (PulseLock on mainloop()).

    // Sleeps until `done` holds, the connection breaks or the time limit passes; true if `done`
    // holds. Whatever `done` looks at must signal the mainloop when it changes.
    bool wait_until(const std::function<bool()>& done);
    // Waits for an operation to finish; false (and the operation cancelled) if it did not.
    bool finish(PulseOperationPtr operation);
    // The server's or the library's description of the last failure.
    std::string last_error() const;

private:
    PulseConnection() = default;

    CHandle<pa_threaded_mainloop, pa_threaded_mainloop_free> m_mainloop;
    bool m_running = false;
    CHandle<pa_context, pa_context_unref> m_context;
};

} // namespace mirvo
