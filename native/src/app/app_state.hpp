#pragma once

#include "app/awake_while_recording.hpp"
#include "recording/recording_slot.hpp"
#include "service/access_token.hpp"
#include "service/kept_meetings.hpp"
#include "service/upload_progress.hpp"

namespace mirvo {

// All state that commands share. Created once at start-up and kept for the life of the process.
// Each field has its own lock; only the slot lock is ever held while another is taken, and the
// slot lock itself is taken while `awake`'s is held.
struct AppState {
    RecordingSlot recording;
    AccessToken token;
    KeptMeetings kept; // meetings whose upload failed, for another try
    UploadProgress upload; // how far the meeting bodies under way have been sent
    AwakeWhileRecording awake; // the computer's idle suspend held off while the slot is taken
};

} // namespace mirvo
