#pragma once

#include <string_view>

#include "app/command_result.hpp"
#include "recording/recording_slot.hpp"
#include "service/access_token.hpp"

namespace mirvo {

class Opener;

// The small commands that run on the main thread: one lock, one read or write, one release.
CommandResult is_logged_in(const AccessToken& token);
// True while a recording runs, and while one is starting.
CommandResult is_recording(RecordingSlot& slot);
CommandResult logout(AccessToken& token);
CommandResult open_url(Opener& opener, std::string_view url);

} // namespace mirvo
