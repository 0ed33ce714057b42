#pragma once

#include <string_view>

#include "app/app_state.hpp"
#include "app/command_result.hpp"

namespace mirvo {

class Opener;

// The small commands that run on the main thread: one lock, one read or write, one release.
CommandResult is_logged_in(AppState& state);
CommandResult is_recording(AppState& state);
CommandResult logout(AppState& state);
CommandResult open_url(Opener& opener, std::string_view url);

} // namespace mirvo
