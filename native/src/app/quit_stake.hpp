#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace mirvo {

struct AppState;

// What ending the program now would lose, the gravest first.
struct QuitStake {
    enum class Kind { recording, upload, kept };
    Kind kind;
    std::size_t kept_count = 0; // for `kept`: how many meetings wait to be sent again
};

// Nothing when the program may end at once. Kept meetings of every account count, not only the
// signed-in one's: all of them end with the process, and a user who signed out or switched
// accounts still expects a meeting that was not sent to be asked about.
std::optional<QuitStake> quit_stake(AppState& state);

// The question's sentence, in the words the user reads.
std::string quit_question_text(const QuitStake& stake);

} // namespace mirvo
