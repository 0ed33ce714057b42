#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "platform/linux/audio/pulse_handles.hpp"

namespace mirvo {

// A connection to the sound server with a mainloop thread of its own. Each capture has its
// own, so that a capture's callbacks, failure and release touch nothing else. Every wait is
// bounded: a stalled server must not hang the window or the end of a recording.
class PulseConnection {
public:
    static std::expected<std::unique_ptr<PulseConnection>, std::string> create();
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

    PulseMainloopPtr m_mainloop;
    bool m_running = false;
    PulseContextPtr m_context;
};

} // namespace mirvo
