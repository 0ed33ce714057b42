#include "app/awake_while_recording.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recording/recording_slot.hpp"
#include "support/noted_sleep_inhibitor.hpp"

namespace mirvo {
namespace {

const std::string HOLD = "hold Идёт запись встречи";

TEST(AwakeWhileRecording, TheHoldFollowsTheSlotWhateverTheStartOrStopAnswered)
{
    RecordingSlot slot;
    test::NotedSleepInhibitor sleep;
    AwakeWhileRecording awake;

    // A start that failed: held while the devices were asked for, let go after.
    awake.hold(sleep);
    awake.follow(slot, sleep);
    EXPECT_EQ(sleep.calls(), (std::vector<std::string> { HOLD, "release" }));

    // A start under way, then a refused second start: the first one's hold stays, asked once.
    awake.hold(sleep);
    slot.starting = true;
    awake.hold(sleep);
    awake.follow(slot, sleep);
    EXPECT_EQ(sleep.calls(), (std::vector<std::string> { HOLD, "release", HOLD }));

    // A stop that finds nothing left: let go once, and a second look changes nothing.
    slot.starting = false;
    awake.follow(slot, sleep);
    awake.follow(slot, sleep);
    EXPECT_EQ(sleep.calls(), (std::vector<std::string> { HOLD, "release", HOLD, "release" }));
}

TEST(AwakeWhileRecording, AStopThatRacedANewStartLeavesTheNewRecordingHeld)
{
    RecordingSlot slot;
    test::NotedSleepInhibitor sleep;
    AwakeWhileRecording awake;
    awake.hold(sleep);
    // The first recording's stop took it out and a new start took the slot before that stop
    // looked: the hold stays for the new one.
    slot.starting = true;
    awake.follow(slot, sleep);
    EXPECT_EQ(sleep.calls(), (std::vector<std::string> { HOLD }));
}

} // namespace
} // namespace mirvo
