#pragma once

#include <mutex>
#include <optional>

#include "recording/recording.hpp"

namespace mirvo {

// The slot that holds the running recording, if any, behind the slot lock.
// Lock order: the slot lock may be held while a buffer lock or the token lock is taken,
// never the other way round.
struct RecordingSlot {
    std::mutex lock;
    std::optional<Recording> running;
};

} // namespace mirvo
