#pragma once

#include <memory>

#include <pulse/pulseaudio.h>

namespace mirvo {

struct PulseMainloopDeleter {
    void operator()(pa_threaded_mainloop* mainloop) const { pa_threaded_mainloop_free(mainloop); }
};
struct PulseContextDeleter {
    void operator()(pa_context* context) const { pa_context_unref(context); }
};
struct PulseStreamDeleter {
    void operator()(pa_stream* stream) const { pa_stream_unref(stream); }
};
struct PulseOperationDeleter {
    void operator()(pa_operation* operation) const { pa_operation_unref(operation); }
};

using PulseMainloopPtr = std::unique_ptr<pa_threaded_mainloop, PulseMainloopDeleter>;
using PulseContextPtr = std::unique_ptr<pa_context, PulseContextDeleter>;
using PulseStreamPtr = std::unique_ptr<pa_stream, PulseStreamDeleter>;
using PulseOperationPtr = std::unique_ptr<pa_operation, PulseOperationDeleter>;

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

} // namespace mirvo
