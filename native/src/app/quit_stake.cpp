#include "app/quit_stake.hpp"

#include <mutex>

#include "app/app_state.hpp"

namespace mirvo {

std::optional<QuitStake> quit_stake(AppState& state)
{
    // Looked at in the order a meeting goes, so that one moving on meanwhile is found further
    // along. The hold spans the whole way, from the start until the meeting is uploaded or kept:
    // it covers the stopped meeting whose file is finished before its upload is counted.
    const bool on_its_way = state.awake.held();
    {
        const std::lock_guard lock(state.recording.lock);
        // A start under way keeps the slot taken: its recording would be lost as well.
        if (state.recording.starting || state.recording.running)
            return QuitStake { .kind = QuitStake::Kind::recording };
    }
    if (on_its_way || state.upload.percent())
        return QuitStake { .kind = QuitStake::Kind::upload };
    if (const std::size_t kept = state.kept.count_all(); kept > 0)
        return QuitStake { .kind = QuitStake::Kind::kept, .kept_count = kept };
    return std::nullopt;
}

std::string quit_question_text(const QuitStake& stake)
{
    switch (stake.kind) {
    case QuitStake::Kind::recording:
        return "Идёт запись встречи. Если выйти сейчас, она пропадёт.";
    case QuitStake::Kind::upload:
        return "Встреча ещё отправляется. Если выйти сейчас, она пропадёт.";
    case QuitStake::Kind::kept:
        return "Неотправленных встреч: " + std::to_string(stake.kept_count) + ". Если выйти, они пропадут.";
    }
    return {};
}

} // namespace mirvo
