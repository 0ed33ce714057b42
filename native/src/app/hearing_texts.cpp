/*
 * Picks a fixed Russian warning line for each trouble.
 */
#include "app/hearing_texts.hpp"

#include <utility>

namespace mirvo {

std::string hearing_text(HearingTrouble trouble)
{
    switch (trouble) {
    case HearingTrouble::system_sound_not_captured:
        return "Звук компьютера не записывается — собеседников не будет слышно";
    case HearingTrouble::microphone_not_captured:
        return "Микрофон не записывается";
    case HearingTrouble::microphone_silent:
        return "Микрофон молчит — проверьте, не выключен ли он";
    // The 30 minutes are written into the text, not taken from the check that reports the trouble.
    case HearingTrouble::all_silent:
        return "Тишина уже 30 минут — встреча закончилась?";
    }
    // A trouble without a case above would be undefined behaviour here.
    std::unreachable();
}

} // namespace mirvo
