#pragma once

#include <string>

#include "recording/hearing_check.hpp"

namespace mirvo {

// What the recording does not hear, in the words of the warning line under the timer.
std::string hearing_text(HearingTrouble trouble);

} // namespace mirvo
