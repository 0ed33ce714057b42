#include <atomic>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "unit/recording/capture_fixture.hpp"

namespace mirvo {
namespace {

using testing::bytes_of;
using testing::CaptureFixture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using RecordingControl = CaptureFixture;

TEST_F(RecordingControl, ASecondStartIsRefusedAndTheFirstRecordingGoesOn)
{
    ASSERT_TRUE(start_record(state.recording, audio));
    ASSERT_TRUE(audio.wait_for_input_running());
    ASSERT_TRUE(audio.wait_for_loopback_running());
    audio.deliver_input(bytes_of<std::int16_t>({ 16384, 16384 }));

    EXPECT_EQ(start_record(state.recording, audio), std::unexpected(std::string("Запись уже идёт")));
    EXPECT_EQ(audio.device_queries(), 1);
    EXPECT_EQ(audio.opened_inputs().size(), 1u);
    EXPECT_EQ(audio.loopbacks_opened(), 1);
    EXPECT_EQ(is_recording(state.recording), CommandResult(true));

    audio.deliver_input(bytes_of<std::int16_t>({ 8192, 8192 }));
    auto captured = stop_capture(state.recording);
    ASSERT_TRUE(captured);
    EXPECT_THAT(captured->mic_samples, ElementsAre(0.5f, 0.5f, 0.25f, 0.25f));
}

TEST_F(RecordingControl, StoppingWithoutARecordingIsRefused)
{
    EXPECT_EQ(stop_capture(state.recording), std::unexpected(std::string("Запись не идёт")));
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

TEST_F(RecordingControl, ARecordingStoppedAtOnceHandsOverWhatever)
{
    ASSERT_TRUE(start_record(state.recording, audio));
    auto captured = stop_capture(state.recording);
    ASSERT_TRUE(captured);
    EXPECT_EQ(audio.live_streams(), 0);
}

TEST_F(RecordingControl, StartsAgainRightAfterAStop)
{
    ASSERT_TRUE(start_record(state.recording, audio));
    ASSERT_TRUE(stop_capture(state.recording));
    ASSERT_TRUE(start_record(state.recording, audio));
    ASSERT_TRUE(audio.wait_for_input_running());
    audio.deliver_input(bytes_of<std::int16_t>({ -16384, -16384 }));
    auto captured = stop_capture(state.recording);
    ASSERT_TRUE(captured);
    EXPECT_THAT(captured->mic_samples, ElementsAre(-0.5f, -0.5f));
}

TEST_F(RecordingControl, TheCallerActsWhileTheSlotIsStillLocked)
{
    ASSERT_TRUE(start_record(state.recording, audio));
    bool slot_was_locked = false;
    auto captured = stop_capture(state.recording, [&] {
        // Another thread, as try_lock by the owner itself is not allowed.
        slot_was_locked = !std::async(std::launch::async, [&] {
            std::unique_lock attempt(state.recording.lock, std::try_to_lock);
            return attempt.owns_lock();
        }).get();
        EXPECT_EQ(audio.live_streams(), 0);
    });
    ASSERT_TRUE(captured);
    EXPECT_TRUE(slot_was_locked);
}

TEST_F(RecordingControl, ACaptureThreadThatCannotBeCreatedLeavesNothingRunning)
{
    for (int failing_launch : { 1, 2 }) {
        SCOPED_TRACE(failing_launch);
        int launches = 0;
        auto launch = [&](std::function<void()> body) {
            if (++launches == failing_launch)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            return std::thread(std::move(body));
        };
        EXPECT_EQ(start_record(state.recording, audio, launch),
            std::unexpected(std::string("Не удалось начать запись — попробуйте ещё раз")));
        EXPECT_EQ(is_recording(state.recording), CommandResult(false));
        EXPECT_EQ(audio.live_streams(), 0); // the thread that did start was stopped and waited for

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
                switch ((round + user) % 3) {
                case 0:
                    started += start_record(state.recording, audio).has_value();
                    break;
                case 1:
                    stopped += stop_capture(state.recording).has_value();
                    break;
                default:
                    static_cast<void>(is_recording(state.recording));
                    audio.deliver_input(bytes_of<std::int16_t>({ 1, 2 }));
                }
            }
        });
    }
    for (auto& user : users)
        user.join();
    stopped += stop_capture(state.recording).has_value();

    EXPECT_GT(started.load(), 0);
    EXPECT_EQ(started.load(), stopped.load());
    EXPECT_EQ(is_recording(state.recording), CommandResult(false));
    EXPECT_EQ(audio.live_streams(), 0);
}

} // namespace
} // namespace mirvo
