#pragma once

#include <string_view>

#include "app/command_result.hpp"
#include "recording/recording_slot.hpp"
#include "service/access_token.hpp"
#include "service/kept_meetings.hpp"
#include "service/upload_progress.hpp"

namespace mirvo {

class Opener;

// The small commands that run on the main thread: each lock they take is held for one read or
// write.
CommandResult is_logged_in(const AccessToken& token);
// True while a recording runs, and while one is starting.
CommandResult is_recording(RecordingSlot& slot);
CommandResult logout(AccessToken& token);
// How many meetings of the signed-in account wait for another try; 0 when signed out.
CommandResult kept_meetings(const AccessToken& token, const KeptMeetings& kept);
// The warning line of the running recording: what it does not hear, in the page's words, or
// null when it hears both sources or no recording runs.
CommandResult recording_warning(RecordingSlot& slot);
// The whole per cent of the meeting body sent so far, or null when none is being sent.
CommandResult upload_progress(const UploadProgress& progress);
CommandResult open_url(Opener& opener, std::string_view url);

} // namespace mirvo
