/*
 * Checks the life of a recording as callers see it through start_record, is_recording and
 * stop_capture. One slot in the shared state holds at most one recording; a start fills it, a stop
 * empties it and hands over the encoder, and finishing that gives the file or the reason there is
 * none. Several tests bring in other threads, to hold a start halfway, to probe the slot's lock,
 * or to mix all the calls at once. After a stop or a failed start no audio stream may be left
 * alive.
 */
#include <atomic>
#include <chrono>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/failure_words.hpp"
#include "support/wav_reference.hpp"
#include "unit/recording/capture_fixture.hpp"

namespace mirvo {
namespace {

using namespace std::chrono_literals;
using test::in_words;
using testing::bytes_of;
using testing::CaptureFixture;
using testing::finished;
using testing::float_ramp;
using testing::signed16_sound;

using RecordingControl = CaptureFixture;

// A std::string and not a literal, so that std::unexpected takes the error type that finished
// returns.
const std::string TOO_SHORT = "Запись слишком короткая";

TEST_F(RecordingControl, ASecondStartIsRefusedAndTheFirstRecordingGoesOn)
{
    // Each block is 12000 stereo frames, about 13061 samples at 48000 and too short for a file. A
    // file therefore comes out only if both blocks reach the same recording.
    const auto first = signed16_sound(2 * 12000);
    const auto second = signed16_sound(2 * 12000, 5);
    ASSERT_TRUE(start_record(state.recording, audio, "first owner"));
    ASSERT_TRUE(audio.wait_for_input_running());
    ASSERT_TRUE(audio.wait_for_loopback_running());
    audio.deliver_input(first.bytes);

    EXPECT_EQ(in_words(start_record(state.recording, audio, "second owner")),
        std::unexpected(std::string("Запись уже идёт")));
    // The counts stay at one: the second start is refused before it asks for a device or opens a
    // stream, so it cannot disturb the first.
    EXPECT_EQ(audio.device_queries(), 1);
    EXPECT_EQ(audio.opened_inputs().size(), 1u);
    EXPECT_EQ(audio.loopbacks_opened(), 1);
    EXPECT_EQ(is_recording(state.recording), CommandResult(true));

    audio.deliver_input(second.bytes);
    auto mic = first.samples;
    mic.insert(mic.end(), second.samples.begin(), second.samples.end());
    const auto stopped = stop_capture(state.recording);
    ASSERT_TRUE(stopped);
    // The refused start must not have replaced the owner either.
    EXPECT_EQ(stopped->owner, "first owner");
    EXPECT_EQ(finished(stopped), reference_meeting_file(mic, 2, 44100, {}, 44100));
}

TEST_F(RecordingControl, StoppingWithoutARecordingIsRefused)
{
    // With an empty slot the stop reports a failure and changes nothing.
    EXPECT_EQ(in_words(stop_capture(state.recording)), std::unexpected(std::string("Запись не идёт")));
    EXPECT_EQ(is_recording(state.recording), CommandResult(false));
}

TEST_F(RecordingControl, IsRecordingFromTheStartUntilTheStop)
{
    EXPECT_EQ(is_recording(state.recording), CommandResult(false));
    ASSERT_TRUE(start_record(state.recording, audio));
    EXPECT_EQ(is_recording(state.recording), CommandResult(true));
    ASSERT_TRUE(stop_capture(state.recording));
    EXPECT_EQ(is_recording(state.recording), CommandResult(false));
}

// Asking a sound server that does not answer holds up the start alone: meanwhile the recording
// counts as running, a second start is refused at once, and a stop waits for the start to end.
TEST_F(RecordingControl, ARecordingThatIsStartingCountsAsRunning)
{
    // Held queries stop the start halfway, after it has claimed the slot and before it has a
    // device.
    audio.hold_device_queries();
    auto starting = std::async(std::launch::async, [&] { return start_record(state.recording, audio); });
    // Without this wait the checks below could run before the other thread has begun its start.
    ASSERT_TRUE(audio.wait_for_waiting_query());

    EXPECT_EQ(is_recording(state.recording), CommandResult(true));
    EXPECT_EQ(in_words(start_record(state.recording, audio)), std::unexpected(std::string("Запись уже идёт")));
    auto stopping = std::async(std::launch::async, [&] { return stop_capture(state.recording); });
    // A stop that refused at once would be ready by now; still waiting shows that it took the
    // starting recording as its own.
    EXPECT_EQ(stopping.wait_for(100ms), std::future_status::timeout);

    audio.release_device_queries();
    EXPECT_TRUE(starting.get());
    // Too short, and not the refusal of a stop without a recording: the stop did receive the
    // recording, which had no sound yet.
    EXPECT_EQ(finished(stopping.get()), std::unexpected(TOO_SHORT));
    EXPECT_EQ(is_recording(state.recording), CommandResult(false));
    EXPECT_EQ(audio.live_streams(), 0);
}

TEST_F(RecordingControl, ARecordingStoppedAtOnceIsTooShortToSend)
{
    ASSERT_TRUE(start_record(state.recording, audio));
    auto stopped = stop_capture(state.recording);
    // The stop itself succeeds. The length is judged when the file is finished.
    ASSERT_TRUE(stopped);
    EXPECT_EQ(audio.live_streams(), 0);
    EXPECT_EQ(finished(stopped), std::unexpected(TOO_SHORT));
}

TEST_F(RecordingControl, StartsAgainRightAfterAStop)
{
    ASSERT_TRUE(start_record(state.recording, audio));
    ASSERT_TRUE(stop_capture(state.recording));
    ASSERT_TRUE(start_record(state.recording, audio));
    ASSERT_TRUE(audio.wait_for_input_running());
    // 23000 stereo frames are about 25034 samples at 48000, enough for a file. The match with the
    // reference also shows that nothing of the first recording is carried over.
    const auto sound = signed16_sound(2 * 23000);
    audio.deliver_input(sound.bytes);
    EXPECT_EQ(finished(stop_capture(state.recording)), reference_meeting_file(sound.samples, 2, 44100, {}, 44100));
}

// The file holds no more than the cap: one line says so, and the meeting is kept whole up to it.
TEST_F(RecordingControl, AtTheLengthCapTheMeetingIsKeptUpToIt)
{
    // One channel at 48000 needs no conversion, so delivered samples count directly against the
    // cap.
    audio.configure({ .config = InputConfig { 1, 48000, SampleFormat::i16 }, .loopback_rate = 48000 });
    const auto mic = signed16_sound(20000);
    const auto system = float_ramp(20000);
    // Three rounds bring 60000 samples to each track, and the cap falls in the middle of the
    // second. Sound keeps coming after it, which must neither lengthen the file nor write more
    // lines.
    constexpr std::size_t CAP = 30000;
    ::testing::internal::CaptureStderr();
    auto file = record(
        [&] {
            ASSERT_TRUE(audio.wait_for_input_running());
            ASSERT_TRUE(audio.wait_for_loopback_running());
            const std::span<const float> block[] = { system };
            for (int round = 0; round < 3; ++round) {
                audio.deliver_input(mic.bytes);
                audio.deliver_loopback(block);
            }
        },
        CAP);
    const auto diagnostics = ::testing::internal::GetCapturedStderr();

    std::vector<float> mic_track;
    std::vector<float> system_track;
    for (int round = 0; round < 3; ++round) {
        mic_track.insert(mic_track.end(), mic.samples.begin(), mic.samples.end());
        system_track.insert(system_track.end(), system.begin(), system.end());
    }
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(), wav_file_size(CAP));
    // The reference takes the full 60000 samples and cuts them at the cap itself, so the kept part
    // must be the beginning, unchanged.
    EXPECT_EQ(file, reference_meeting_file(mic_track, 1, 48000, system_track, 48000, CAP));
    // Both tracks run past the cap, yet there is one line for the recording and not one for each
    // track or block.
    EXPECT_EQ(std::ranges::count(diagnostics, '\n'), 1) << diagnostics;
}

TEST_F(RecordingControl, TheCallerActsWhileTheSlotIsStillLocked)
{
    ASSERT_TRUE(start_record(state.recording, audio));
    bool slot_was_locked = false;
    // The callback runs inside stop_capture, once the streams are closed and before the slot is
    // given up, so what the caller does there cannot overlap a new start.
    auto stopped = stop_capture(state.recording, [&] {
        // Another thread, as try_lock by the owner itself is not allowed.
        slot_was_locked = !std::async(std::launch::async, [&] {
            // If the lock were free, this would take it and give it back on return, so a failing
            // test does not block the stop.
            std::unique_lock attempt(state.recording.lock, std::try_to_lock);
            return attempt.owns_lock();
        }).get();
        EXPECT_EQ(audio.live_streams(), 0);
    });
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(slot_was_locked);
}

TEST_F(RecordingControl, ACaptureThreadThatCannotBeCreatedLeavesNothingRunning)
{
    // Failing the first launch leaves nothing to undo. Failing the second leaves one thread
    // running, which the start has to end and join before it reports.
    for (int failing_launch : { 1, 2 }) {
        SCOPED_TRACE(failing_launch);
        int launches = 0;
        auto launch = [&](std::function<void()> body) {
            // Throws before any thread exists, with the error that std::thread itself uses when
            // the system has no thread to give.
            if (++launches == failing_launch)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            return std::thread(std::move(body));
        };
        EXPECT_EQ(in_words(start_record(state.recording, audio, {}, launch)),
            std::unexpected(std::string("Не удалось начать запись — попробуйте ещё раз")));
        EXPECT_EQ(is_recording(state.recording), CommandResult(false));
        EXPECT_EQ(audio.live_streams(), 0); // the thread that did start was stopped and waited for

        // The failed start must have emptied the slot, or this one would be refused.
        ASSERT_TRUE(start_record(state.recording, audio));
        ASSERT_TRUE(stop_capture(state.recording));
    }
}

TEST_F(RecordingControl, StartStopAndIsRecordingFromManyThreadsAtOnce)
{
    std::atomic<int> started = 0;
    std::atomic<int> stopped = 0;
    std::vector<std::thread> users;
    for (int user = 0; user < 4; ++user) {
        users.emplace_back([&, user] {
            for (int round = 0; round < 40; ++round) {
                // The user number shifts the cycle, so the threads are at different calls in the
                // same round and starts meet stops.
                switch ((round + user) % 3) {
                case 0:
                    started += start_record(state.recording, audio).has_value();
                    break;
                case 1:
                    stopped += stop_capture(state.recording).has_value();
                    break;
                default:
                    static_cast<void>(is_recording(state.recording));
                    // The sound may find no stream, as another thread may have stopped it; the
                    // answer does not matter here.
                    audio.deliver_input(bytes_of<std::int16_t>({ 1, 2 }));
                }
            }
        });
    }
    for (auto& user : users)
        user.join();
    // The last start may have had no stop after it. This one runs after the joins and ends what is
    // left.
    stopped += stop_capture(state.recording).has_value();

    // Keeps the next check from passing with zero on both sides.
    EXPECT_GT(started.load(), 0);
    // A start that succeeded twice on one slot, or a recording handed to two stops, would upset
    // this balance.
    EXPECT_EQ(started.load(), stopped.load());
    EXPECT_EQ(is_recording(state.recording), CommandResult(false));
    EXPECT_EQ(audio.live_streams(), 0);
}

} // namespace
} // namespace mirvo
