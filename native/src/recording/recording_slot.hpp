#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>

#include "recording/recording.hpp"

namespace mirvo {

// The slot that holds the running recording, if any, behind the slot lock. A recording that is
// starting (its devices asked for, its threads created) keeps the slot taken without holding
// the lock, so that is_recording never waits for a slow sound server.
// Lock order: the slot lock may be held while the token lock is taken, never the other way round.
struct RecordingSlot {
    std::mutex lock;
    bool starting = false;
    // Signalled when a start ends, with or without a recording.
    std::condition_variable start_ended;
    std::optional<Recording> running;
};

} // namespace mirvo
