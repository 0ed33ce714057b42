#pragma once

#include "recording/recording_slot.hpp"
#include "service/access_token.hpp"

namespace mirvo {

// All state that commands share. Created once at start-up and kept for the life of the process.
struct AppState {
    RecordingSlot recording;
    AccessToken token;
};

} // namespace mirvo
