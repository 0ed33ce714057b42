#pragma once

#include <atomic>
#include <chrono>

#include "platform/audio_layer.hpp"
#include "recording/stop_flag.hpp"

namespace mirvo {

// How often a capture thread looks at what the layer's callbacks told it: a track moves to a
// new default well within a second of the change.
inline constexpr std::chrono::milliseconds FOLLOW_LOOK_INTERVAL { 100 };
// How often a lost track tries again to open a stream even when no event says that anything
// changed (the sound server is coming back, a device is not yet ready).
inline constexpr std::chrono::milliseconds REOPEN_INTERVAL { 500 };

// One track's source as a capture thread follows it from device to device. Used by that
// thread alone.
class FollowedSource {
public:
    // Opens and starts a stream on the device that is now the source's default, beginning a new
    // stretch of the track at that stream's rate and channels. False when there is no device to
    // use or it cannot be opened: the track is silent meanwhile. The stream's error callback
    // sets `stream_lost` and does nothing else that waits.
    virtual bool open() = 0;
    // Releases the stream, if any, and ends its stretch.
    virtual void release() noexcept = 0;
    virtual bool is_open() const = 0;
    // Whether the default is now another device than the open stream's.
    virtual bool default_moved() = 0;
    // One line on standard error: the track has a stream again after it was lost.
    virtual void report_back() = 0;

    // Set on the layer's thread when the open stream broke; taken by the capture thread.
    std::atomic<bool> stream_lost { false };

protected:
    ~FollowedSource() = default;
};

// The capture thread's work while the recording runs: opens `source` (unless it is open
// already), and until `stop_requested` is set moves it to the new default when the layer reports
// that the `followed` default changed, reopens it when its stream is lost, and watches the
// sound system anew when the connection to it broke. A lost track tries again every
// REOPEN_INTERVAL until it is back. Leaves with the stream released.
void follow_devices(AudioLayer& audio, const StopFlag& stop_requested, FollowedSource& source, DeviceEvent followed);

} // namespace mirvo
