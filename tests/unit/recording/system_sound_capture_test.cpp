/*
 * Hands blocks of system sound to a fake audio layer during a recording and compares the finished
 * file with one built by reference_meeting_file from the same samples. A test first sets the layer
 * up, then starts recording, waits until the stream it needs is running, delivers its blocks and
 * stops. A loopback that cannot open, cannot start or breaks midway must cost one line on stderr
 * and leave the microphone's track whole.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/wav_reference.hpp"
#include "unit/recording/capture_fixture.hpp"

namespace mirvo {
namespace {

using testing::CaptureFixture;
using testing::FakeAudioLayer;
using testing::float_ramp;
using testing::signed16_sound;

using SystemSoundCapture = CaptureFixture;

// The plain average of each frame, as the loopback callback brings a block to mono.
std::vector<float> averaged(const std::vector<float>& left, const std::vector<float>& right)
{
    std::vector<float> mono;
    // The shorter channel sets the length: 30000 samples on the left and 30001 on the right give
    // 30000 mono samples. Starting the sum at 0.0f also turns a pair of negative zeros into plain
    // zero.
    for (std::size_t i = 0; i < std::min(left.size(), right.size()); ++i)
        mono.push_back((0.0f + left[i] + right[i]) / 2.0f);
    return mono;
}

TEST_F(SystemSoundCapture, BringsTheOutputToMonoFromItsOwnRate)
{
    // Without an input device the microphone's track is empty, so the expected file is made of the
    // output alone.
    audio.configure({ .device = std::nullopt, .loopback_rate = 44100 });
    const auto left = float_ramp(30000, 0.0001f);
    const auto right = float_ramp(30001, -0.00007f, 0.3f);
    auto file = record([&] {
        ASSERT_TRUE(audio.wait_for_loopback_running());
        const std::span<const float> block[] = { left, right };
        // The empty delivery after this one must add no frames.
        audio.deliver_loopback(block);
        audio.deliver_loopback({});
    });
    EXPECT_EQ(file, reference_meeting_file({}, 1, 48000, averaged(left, right), 44100));
}

TEST_F(SystemSoundCapture, ALoopbackThatCannotStartWritesOneLineAndTheRecordingGoesOn)
{
    struct Case {
        const char* name;
        FakeAudioLayer::Setup setup;
    };
    const Case cases[] = {
        { "cannot be created (no output)", { .loopback_opens = false } },
        { "cannot be started", { .loopback_starts = false } },
    };
    const auto mic = signed16_sound(2 * 23000);
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        audio.configure(item.setup);
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(start_record(state.recording, audio));
        ASSERT_TRUE(audio.wait_for_input_running());
        audio.deliver_input(mic.bytes);
        EXPECT_EQ(is_recording(state.recording), CommandResult(true));
        auto file = testing::finished(stop_capture(state.recording));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "не удалось запустить захват системного звука (нужно разрешение «Запись экрана»)\n");
        // The missing output leaves an empty system track, and the 23000 stereo frames of the
        // microphone are all there.
        EXPECT_EQ(file, reference_meeting_file(mic.samples, 2, 44100, {}, 48000));
        EXPECT_EQ(audio.live_streams(), 0);
        EXPECT_EQ(is_recording(state.recording), CommandResult(false));
    }
}

TEST_F(SystemSoundCapture, AStreamLostMidwayWritesOneLineAndTheMicrophoneGoesOn)
{
    audio.configure({ .config = InputConfig { 1, 48000, SampleFormat::i16 }, .loopback_rate = 48000 });
    const auto before = float_ramp(10000);
    const auto after = float_ramp(10000, 0.0002f);
    const auto mic = signed16_sound(40000);
    ::testing::internal::CaptureStderr();
    auto file = record([&] {
        ASSERT_TRUE(audio.wait_for_loopback_running());
        ASSERT_TRUE(audio.wait_for_input_running());
        const std::span<const float> first[] = { before };
        audio.deliver_loopback(first);
        // No output is left to capture.
        audio.configure({ .config = InputConfig { 1, 48000, SampleFormat::i16 }, .loopback_opens = false });
        // The setup was changed before this error, so an attempt to open the loopback again finds
        // no output and the stream stays lost.
        audio.report_loopback_error("sink removed");
        const std::span<const float> second[] = { after };
        // This block comes after the loss and must not reach the file: the expected system track
        // ends with the first block.
        audio.deliver_loopback(second);
        audio.deliver_input(mic.bytes);
        EXPECT_EQ(is_recording(state.recording), CommandResult(true));
    });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "system sound stream error: sink removed\n");
    EXPECT_EQ(file, reference_meeting_file(mic.samples, 1, 48000, before, 48000));
}

TEST_F(SystemSoundCapture, StoppingReleasesTheCaptureSoNothingArrivesAfterwards)
{
    ASSERT_TRUE(start_record(state.recording, audio));
    ASSERT_TRUE(audio.wait_for_loopback_running());
    ASSERT_TRUE(stop_capture(state.recording));
    EXPECT_EQ(audio.live_streams(), 0);
    const float left[] = { 0.5f };
    const std::span<const float> block[] = { left };
    EXPECT_FALSE(audio.deliver_loopback(block));
}

} // namespace
} // namespace mirvo
