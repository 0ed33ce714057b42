#pragma once

#include "recording/recording_slot.hpp"
#include "service/access_token.hpp"
#include "service/kept_meetings.hpp"
#include "service/upload_progress.hpp"

namespace mirvo {

// All state that commands share. Created once at start-up and kept for the life of the process.
// Each field has its own lock; only the slot lock is ever held while another is taken.
struct AppState {
    RecordingSlot recording;
    AccessToken token;
    KeptMeetings kept; // meetings whose upload failed, for another try
    UploadProgress upload; // how far the meeting bodies under way have been sent
};

} // namespace mirvo
