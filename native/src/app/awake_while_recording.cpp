/*
 * Turns the slot's state into one suspend hold. `m_held` remembers whether the hold is on, so the
 * inhibitor is called only when that changes, however often `hold` and `follow` run.
 */
#include "app/awake_while_recording.hpp"

#include "platform/sleep_inhibitor.hpp"
#include "recording/recording_slot.hpp"

namespace mirvo {

namespace {

// What the desktop shows the user about who keeps the computer awake.
constexpr std::string_view REASON = "Идёт запись встречи";

} // namespace

void AwakeWhileRecording::hold(SleepInhibitor& inhibitor)
{
    const std::lock_guard lock(m_lock);
    if (!m_held)
        inhibitor.hold(REASON);
    m_held = true;
}

bool AwakeWhileRecording::held() const
{
    const std::lock_guard lock(m_lock);
    return m_held;
}

void AwakeWhileRecording::follow(RecordingSlot& slot, SleepInhibitor& inhibitor)
{
    const std::lock_guard lock(m_lock);
    bool taken = false;
    {
        const std::lock_guard slot_lock(slot.lock);
        // A start under way counts as taken, so another task's `follow` keeps the hold it needs.
        taken = slot.starting || slot.running.has_value();
    }
    if (taken && !m_held)
        inhibitor.hold(REASON);
    else if (!taken && m_held)
        inhibitor.release();
    m_held = taken;
}

} // namespace mirvo
