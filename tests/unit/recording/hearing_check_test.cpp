/*
 * Checks which trouble with the sound a recording warns about, first on HearingCheck alone and
 * then through a running recording. The first part replays timed steps from a table on a manual
 * clock and asks once at the end. The second part drives the fake audio layer, whose callbacks and
 * capture threads feed the check, and reads the warning as the page would get it. Time moves only
 * when a test moves the clock, so long silences cost no waiting; real time is used just to wait
 * for the capture threads.
 */
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/state_commands.hpp"
#include "recording/hearing_check.hpp"
#include "support/manual_clock.hpp"
#include "unit/recording/capture_fixture.hpp"

namespace mirvo::testing {
namespace {

using namespace std::chrono_literals;
using Source = HearingCheck::Source;

// --- the check itself, on a clock the test moves -------------------------------------------

enum class Event { captured, not_captured, heard };

// `at` counts from the start of the recording, not from the clock's zero. Steps with the same `at`
// happen at one moment, in the order of the list.
struct Step {
    std::chrono::milliseconds at;
    Source source;
    Event event;
};

struct Case {
    std::string name;
    std::vector<Step> steps; // in time order
    std::chrono::milliseconds asked_at;
    std::optional<HearingTrouble> expected;
};

// Both sources captured at the start of the recording.
std::vector<Step> both_captured(std::vector<Step> then = {})
{
    // The steps in `then` are appended without sorting, so they must be in time order already. One
    // at 0ms still comes after both captures, which is how a microphone lost right at the start is
    // described.
    std::vector<Step> steps { { 0ms, Source::microphone, Event::captured },
        { 0ms, Source::system_sound, Event::captured } };
    steps.insert(steps.end(), then.begin(), then.end());
    return steps;
}

// The system sound heard every 5 s up to `until`: the other side speaks.
std::vector<Step> system_speaking(std::chrono::milliseconds until)
{
    std::vector<Step> steps;
    // The end is included: an `until` of 12000ms gives steps at 0, 5000 and 10000, and one of
    // 10000ms gives the same three.
    for (auto at = 0ms; at <= until; at += 5000ms)
        steps.push_back({ at, Source::system_sound, Event::heard });
    return steps;
}

// Merges two lists into one in time order. The sort is stable, so at equal times the steps of
// `first` stay ahead: a source is captured before it is heard at 0ms.
std::vector<Step> joined(std::vector<Step> first, const std::vector<Step>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    std::stable_sort(first.begin(), first.end(), [](const Step& a, const Step& b) { return a.at < b.at; });
    return first;
}

// Taken from the check's own limits, so that the cases just below and exactly at a limit stay on
// its edge if it is changed.
constexpr auto TEN_SECONDS = std::chrono::duration_cast<std::chrono::milliseconds>(MICROPHONE_SILENCE_LIMIT);
constexpr auto THIRTY_MINUTES = std::chrono::duration_cast<std::chrono::milliseconds>(ALL_SILENCE_LIMIT);

// Together the cases fix an order of precedence: system sound not captured, microphone not
// captured, both silent for the long limit, microphone silent for the short one. A limit is
// reached at exactly its length, not after it. Silence counts from the later of the last capture
// and the last sound: a microphone heard at 4000ms is fine at 13999ms and silent at 14000ms. For
// the long limit the latest sound of either source counts, so 60 s and 90 s start it at 90 s.
std::vector<Case> cases()
{
    const auto speaking = system_speaking(THIRTY_MINUTES + 60'000ms);
    return {
        { "nothing tried yet", {}, 9000ms, std::nullopt },
        { "both captured, the microphone silent just under the limit", both_captured(), TEN_SECONDS - 1ms,
            std::nullopt },
        { "both captured, the microphone silent for the limit", both_captured(), TEN_SECONDS,
            HearingTrouble::microphone_silent },
        { "the microphone's silence counts from its last sound",
            both_captured({ { 4000ms, Source::microphone, Event::heard } }), TEN_SECONDS + 3999ms, std::nullopt },
        { "... and shows the limit after it", both_captured({ { 4000ms, Source::microphone, Event::heard } }),
            TEN_SECONDS + 4000ms, HearingTrouble::microphone_silent },
        { "a reopened microphone's silence counts from its new stream",
            both_captured({ { 3000ms, Source::microphone, Event::not_captured },
                { 6000ms, Source::microphone, Event::captured } }),
            TEN_SECONDS + 5999ms, std::nullopt },
        { "the system sound silent alone is no trouble",
            both_captured(
                { { 1000ms, Source::microphone, Event::heard }, { 9000ms, Source::microphone, Event::heard } }),
            TEN_SECONDS + 8000ms, std::nullopt },
        { "no output from the start",
            { { 0ms, Source::microphone, Event::captured }, { 0ms, Source::system_sound, Event::not_captured } }, 1ms,
            HearingTrouble::system_sound_not_captured },
        { "the system sound lost mid-recording",
            both_captured({ { 1000ms, Source::microphone, Event::heard },
                { 2000ms, Source::system_sound, Event::not_captured } }),
            2000ms, HearingTrouble::system_sound_not_captured },
        { "the system sound back after its loss",
            both_captured(
                { { 1000ms, Source::microphone, Event::heard }, { 2000ms, Source::system_sound, Event::not_captured },
                    { 5000ms, Source::system_sound, Event::captured } }),
            5000ms, std::nullopt },
        { "no microphone",
            { { 0ms, Source::microphone, Event::not_captured }, { 0ms, Source::system_sound, Event::captured } }, 1ms,
            HearingTrouble::microphone_not_captured },
        { "neither captured: the system sound first",
            { { 0ms, Source::microphone, Event::not_captured }, { 0ms, Source::system_sound, Event::not_captured } },
            1ms, HearingTrouble::system_sound_not_captured },
        { "no output and a silent microphone: the output first",
            { { 0ms, Source::microphone, Event::captured }, { 0ms, Source::system_sound, Event::not_captured } },
            TEN_SECONDS * 2, HearingTrouble::system_sound_not_captured },
        { "a lost microphone is not called silent", both_captured({ { 0ms, Source::microphone, Event::not_captured } }),
            TEN_SECONDS * 2, HearingTrouble::microphone_not_captured },
        { "a muted microphone while the others speak, for more than 30 minutes", joined(both_captured(), speaking),
            THIRTY_MINUTES + 1000ms, HearingTrouble::microphone_silent },
        { "both silent just under 30 minutes", both_captured(), THIRTY_MINUTES - 1ms,
            HearingTrouble::microphone_silent },
        { "both silent for 30 minutes", both_captured(), THIRTY_MINUTES, HearingTrouble::all_silent },
        { "30 minutes since the last sound of either",
            both_captured(
                { { 60'000ms, Source::system_sound, Event::heard }, { 90'000ms, Source::microphone, Event::heard } }),
            THIRTY_MINUTES + 90'000ms, HearingTrouble::all_silent },
        { "the long silence ends with a sound of the system",
            both_captured({ { THIRTY_MINUTES + 5000ms, Source::system_sound, Event::heard } }), THIRTY_MINUTES + 5000ms,
            HearingTrouble::microphone_silent },
        { "the long silence ends with a sound of the microphone",
            both_captured({ { THIRTY_MINUTES + 5000ms, Source::microphone, Event::heard } }), THIRTY_MINUTES + 5000ms,
            std::nullopt },
        { "a source not captured for 30 minutes still tells its own trouble",
            { { 0ms, Source::microphone, Event::captured }, { 0ms, Source::system_sound, Event::not_captured } },
            THIRTY_MINUTES * 2, HearingTrouble::system_sound_not_captured },
    };
}

// Asks once, after the last step, so the answer has to come from the clock at the time of the
// question: no step announces that a limit has passed.
TEST(HearingCheck, TellsTheTroubleThatHoldsWhenAsked)
{
    for (const auto& test : cases()) {
        ManualClock clock;
        // Set before the check is created, and steps are placed relative to the same hour. A check
        // that measured from the clock's zero would see an hour of silence at once.
        clock.set(1h); // a recording does not start at the clock's zero
        HearingCheck check(clock);
        for (const auto& step : test.steps) {
            // Sets an absolute time and does not advance, so the gaps between steps do not add up.
            clock.set(1h + step.at);
            switch (step.event) {
            case Event::captured:
                check.captured(step.source);
                break;
            case Event::not_captured:
                check.not_captured(step.source);
                break;
            case Event::heard:
                check.heard(step.source);
                break;
            }
        }
        clock.set(1h + test.asked_at);
        EXPECT_EQ(check.trouble(), test.expected) << test.name;
    }
}

// --- the same on a recording: the capture threads and callbacks tell it -----------------------

// Waits up to 5 s for the running recording's warning to become `expected`, as the page asks again and again.
bool warning_becomes(AppState& state, const nlohmann::json& expected)
{
    // Measured on the real clock, because the recording's own clock stands still while the capture
    // threads work.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Compared before the deadline is looked at, so a warning that is already right returns at
    // once. An expected nullptr becomes JSON null, which means no warning.
    while (recording_warning(state.recording) != CommandResult(expected)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The exact texts the page receives, compared character by character: a reworded message has to be
// changed here too.
constexpr auto NO_SYSTEM_SOUND = "Звук компьютера не записывается — собеседников не будет слышно";
constexpr auto NO_MICROPHONE = "Микрофон не записывается";
constexpr auto MICROPHONE_SILENT = "Микрофон молчит — проверьте, не выключен ли он";
constexpr auto LONG_SILENCE = "Тишина уже 30 минут — встреча закончилась?";

using HearingOnARecording = CaptureFixture;

// Takes a vector so that callers can write a plain list of numbers. The bytes are copied out, so
// the result does not depend on `values`, which is gone after the return.
std::vector<std::byte> signed16_block(std::vector<std::int16_t> values)
{
    return bytes_of(std::span<const std::int16_t>(values));
}

TEST_F(HearingOnARecording, NoWarningWithoutARecording)
{
    // Having no recording is answered with null, as a recording without trouble is; it is not an
    // error.
    EXPECT_EQ(recording_warning(state.recording), CommandResult(nullptr));
}

TEST_F(HearingOnARecording, AMutedMicrophoneIsToldAfterTenSecondsAndNoMoreOnceItSounds)
{
    ASSERT_TRUE(start_record(state.recording, audio));
    ASSERT_TRUE(audio.wait_for_input_running());
    ASSERT_TRUE(audio.wait_for_loopback_running());
    // The layer's default microphone is stereo i16 at 44100, so 882 values are 441 frames, or 10
    // ms.
    const auto muted = signed16_block(std::vector<std::int16_t>(882, 0));
    const auto one_step = signed16_block({ 0, 1, -1, 0, 1, -1 });
    // Blocks keep arriving every second, and yet the silence goes on counting: neither zeros nor
    // samples of one step either way may count as sound. After nine rounds the clock is 1 s short
    // of the limit.
    for (int second = 0; second < 9; ++second) {
        audio.manual_clock().advance(1s);
        ASSERT_TRUE(audio.deliver_input(muted));
        ASSERT_TRUE(audio.deliver_input(one_step));
    }
    EXPECT_EQ(recording_warning(state.recording), CommandResult(nullptr)) << "9 s of silence";
    audio.manual_clock().advance(1s);
    // Read without waiting and without a new block, since moving the clock alone is enough to
    // bring the warning.
    EXPECT_EQ(recording_warning(state.recording), CommandResult(MICROPHONE_SILENT));

    // Two steps of 16 bits in one sample of the block's last piece are sound.
    auto sound = std::vector<std::int16_t>(882, 0);
    sound.back() = 2;
    // The callback runs inside deliver_input on this thread, so the sound is known when the call
    // returns and the warning must be gone on the next line.
    ASSERT_TRUE(audio.deliver_input(signed16_block(sound)));
    EXPECT_EQ(recording_warning(state.recording), CommandResult(nullptr));
}

TEST_F(HearingOnARecording, NoOutputIsToldFromTheStartAndTheRecordingGoesOn)
{
    // Only the loopback is refused; the fields not named keep their defaults, so the microphone
    // still opens and the recording has something to go on with.
    audio.configure({ .loopback_opens = false });
    ASSERT_TRUE(start_record(state.recording, audio));
    // Polled, because the failed open happens on a capture thread at a time the test does not
    // control.
    EXPECT_TRUE(warning_becomes(state, NO_SYSTEM_SOUND));
    ASSERT_TRUE(audio.wait_for_input_running());
    EXPECT_TRUE(is_taken(state.recording));
}

TEST_F(HearingOnARecording, ALostSystemSoundIsToldUntilItIsBack)
{
    ASSERT_TRUE(start_record(state.recording, audio));
    ASSERT_TRUE(audio.wait_for_loopback_running());
    ASSERT_TRUE(audio.wait_for_input_running());
    const float sound[] = { 0.0f, 0.25f };
    const std::span<const float> channels[] = { sound };
    ASSERT_TRUE(audio.deliver_loopback(channels));
    // The microphone has delivered nothing, but the clock has not moved, so its silence cannot
    // reach the limit. The same holds for the null expected at the end of this test.
    EXPECT_EQ(recording_warning(state.recording), CommandResult(nullptr));

    // Lost, and it cannot be opened again for now.
    audio.configure({ .loopback_opens = false });
    ASSERT_TRUE(audio.report_loopback_error("the sink went away"));
    EXPECT_TRUE(warning_becomes(state, NO_SYSTEM_SOUND));

    // The default setup opens the loopback again. It is put in place before the event, so that a
    // try made on hearing the event succeeds.
    audio.configure({});
    audio.report_device_event(DeviceEvent::default_output_changed);
    EXPECT_TRUE(warning_becomes(state, nullptr));
}

TEST_F(HearingOnARecording, AMicrophoneThatCannotBeOpenedIsTold)
{
    // The loopback still opens. If it did not, its own trouble would come first and hide the one
    // about the microphone.
    audio.configure({ .input_opens = false });
    ASSERT_TRUE(start_record(state.recording, audio));
    EXPECT_TRUE(warning_becomes(state, NO_MICROPHONE));
}

TEST_F(HearingOnARecording, ThirtyMinutesOfSilenceOnBothSourcesAreTold)
{
    ASSERT_TRUE(start_record(state.recording, audio));
    ASSERT_TRUE(audio.wait_for_input_running());
    ASSERT_TRUE(audio.wait_for_loopback_running());
    // Zero and one step either way, the widest samples that still count as silence. Both sources
    // deliver such a block, so the test shows that the arrival of blocks does not restart the long
    // silence.
    const float silence[] = { 0.0f, 1.0f / 32768.0f, -1.0f / 32768.0f };
    const std::span<const float> channels[] = { silence, silence };
    ASSERT_TRUE(audio.deliver_loopback(channels));
    ASSERT_TRUE(audio.deliver_input(signed16_block({ 0, 1, -1 })));

    // One second short of the long limit the microphone's much shorter limit has long passed, so
    // its warning shows; the last second then replaces it with the one about both sources.
    audio.manual_clock().advance(ALL_SILENCE_LIMIT - 1s);
    EXPECT_EQ(recording_warning(state.recording), CommandResult(MICROPHONE_SILENT));
    audio.manual_clock().advance(1s);
    EXPECT_EQ(recording_warning(state.recording), CommandResult(LONG_SILENCE));
    EXPECT_TRUE(is_taken(state.recording)) << "told, never stopped";
}

} // namespace
} // namespace mirvo::testing
