/*
 * Plays a microphone and system sound through a fake audio layer and compares the finished meeting
 * file with a reference built from the same samples. The sound is delivered while the recording
 * runs, after waiting for the stream that is to receive it; the file is read after the stop. The
 * cases cover the device's own format, the fallback format, a missing or unusable microphone, and
 * one lost midway. Trouble with the microphone costs its own track and leaves the system sound in
 * the file.
 */
#include <cstdint>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/wav_reference.hpp"
#include "unit/recording/capture_fixture.hpp"

namespace mirvo {
namespace {

using testing::bytes_of;
using testing::CaptureFixture;
using testing::FakeAudioLayer;
using testing::float_ramp;
using ::testing::IsEmpty;
using testing::signed16_sound;

using MicrophoneCapture = CaptureFixture;

void expect_one_stream_on_the_microphone(const FakeAudioLayer& audio, StreamConfig config, SampleFormat format)
{
    const auto opened = audio.opened_inputs();
    // ASSERT leaves this helper alone, not the calling test, but it keeps opened[0] from being
    // read when the list is empty.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].device_id, "fake-mic");
    EXPECT_EQ(opened[0].config.channels, config.channels);
    EXPECT_EQ(opened[0].config.sample_rate, config.sample_rate);
    EXPECT_EQ(opened[0].format, format);
}

// Half a second and a little of system sound, one channel at 48000.
void deliver_system_sound(FakeAudioLayer& audio, const std::vector<float>& samples)
{
    // The capture starts on its own thread, so sound delivered before the loopback runs might
    // reach nobody.
    ASSERT_TRUE(audio.wait_for_loopback_running());
    // A block is a list of channels, here with a single one.
    const std::span<const float> block[] = { samples };
    ASSERT_TRUE(audio.deliver_loopback(block));
}

TEST_F(MicrophoneCapture, BringsATwoChannelDeviceToMonoAt48000)
{
    audio.configure({ .config = InputConfig { 2, 44100, SampleFormat::i16 }, .loopback_rate = 48000 });
    // 11025 and 11026 frames make 22051, or 24001 samples at 48000, just over the minimum. Output
    // 11999 lies at input 11024.08, between the last frame of the first block and the first of the
    // second, so the blend must carry across blocks.
    const auto first = signed16_sound(2 * 11025, 7);
    const auto second = signed16_sound(2 * 11026, 13);
    auto file = record([&] {
        ASSERT_TRUE(audio.wait_for_input_running());
        audio.deliver_input(first.bytes);
        audio.deliver_input(second.bytes);
    });
    // The reference gets one unbroken track: where the blocks were cut must not show in the file.
    auto mic = first.samples;
    mic.insert(mic.end(), second.samples.begin(), second.samples.end());
    EXPECT_EQ(file, reference_meeting_file(mic, 2, 44100, {}, 48000));
    expect_one_stream_on_the_microphone(audio, { 2, 44100 }, SampleFormat::i16);
}

TEST_F(MicrophoneCapture, WithoutAMicrophoneRecordsTheSystemSoundAlone)
{
    audio.configure({ .device = std::nullopt, .loopback_rate = 48000 });
    const auto system = float_ramp(30000);
    auto file = record([&] {
        EXPECT_EQ(is_recording(state.recording), CommandResult(true));
        deliver_system_sound(audio, system);
    });
    // The missing microphone is an empty track, and the file is as long as the system sound. No
    // attempt to open an input is made either.
    EXPECT_EQ(file, reference_meeting_file({}, 1, 48000, system, 48000));
    EXPECT_THAT(audio.opened_inputs(), IsEmpty());
}

TEST_F(MicrophoneCapture, ADeviceWithoutItsConfigurationIsOpenedWithTheDefaults)
{
    // The device exists but cannot tell its configuration, so one channel of floats at 48000 is
    // assumed instead of giving up the track.
    audio.configure({ .config = std::unexpected("no configuration") });
    const auto mic = float_ramp(25000, 0.00005f);
    auto file = record([&] {
        ASSERT_TRUE(audio.wait_for_input_running());
        audio.deliver_input(bytes_of(std::span<const float>(mic)));
    });
    expect_one_stream_on_the_microphone(audio, { 1, 48000 }, SampleFormat::f32);
    EXPECT_EQ(file, reference_meeting_file(mic, 1, 48000, {}, 48000));
}

TEST_F(MicrophoneCapture, AMicrophoneThatCannotBeUsedLeavesItsTrackEmptyWithoutAWord)
{
    struct Case {
        const char* name;
        FakeAudioLayer::Setup setup;
        std::size_t opened;
    };
    // The last number counts attempts to open: an unsupported format is turned down beforehand,
    // while the other two fail during or after opening.
    const Case cases[] = {
        { "32-bit integer format", { .config = InputConfig { 1, 48000, SampleFormat::i32 }, .loopback_rate = 48000 },
            0 },
        { "refuses to open", { .input_opens = false, .loopback_rate = 48000 }, 1 },
        { "refuses to start", { .input_starts = false, .loopback_rate = 48000 }, 1 },
    };
    // Exactly the minimum length, so the system track alone is enough for a file.
    const auto system = float_ramp(24000);
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        audio.configure(item.setup);
        // The fake keeps its list of opened inputs across the loop, so each case counts from here.
        const auto opened_before = audio.opened_inputs().size();
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(start_record(state.recording, audio));
        deliver_system_sound(audio, system);
        EXPECT_EQ(is_recording(state.recording), CommandResult(true));
        // Here testing is mirvo::testing; GoogleTest's own names need the leading colons.
        auto file = testing::finished(stop_capture(state.recording));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(file, reference_meeting_file({}, 1, 48000, system, 48000));
        EXPECT_EQ(audio.opened_inputs().size() - opened_before, item.opened);
        EXPECT_EQ(audio.live_streams(), 0);
    }
}

// The device went away and no other microphone is left: the track is silent from there on.
TEST_F(MicrophoneCapture, AStreamErrorWritesOneLineAndEndsTheStretchThere)
{
    audio.configure({ .config = InputConfig { 1, 48000, SampleFormat::i16 }, .loopback_rate = 48000 });
    const auto before = signed16_sound(30000);
    const auto after = signed16_sound(30000, 11);
    const auto system = float_ramp(40000);
    ::testing::internal::CaptureStderr();
    auto file = record([&] {
        ASSERT_TRUE(audio.wait_for_input_running());
        audio.deliver_input(before.bytes);
        // The device must be gone before the error is reported, or the search for another
        // microphone could still find it.
        audio.configure({ .device = std::nullopt, .loopback_rate = 48000 });
        audio.report_input_error("device unplugged");
        // Sound arriving after the error must stay out: the reference below holds the first block
        // alone.
        audio.deliver_input(after.bytes);
        // 40000 samples against the microphone's 30000, so the file goes on for 10000 samples with
        // system sound alone.
        deliver_system_sound(audio, system);
        EXPECT_EQ(is_recording(state.recording), CommandResult(true));
    });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "mic stream error: device unplugged\n");
    EXPECT_EQ(file, reference_meeting_file(before.samples, 1, 48000, system, 48000));
}

TEST_F(MicrophoneCapture, StoppingReleasesTheStreamSoNothingArrivesAfterwards)
{
    ASSERT_TRUE(start_record(state.recording, audio));
    ASSERT_TRUE(audio.wait_for_input_running());
    ASSERT_TRUE(stop_capture(state.recording));
    EXPECT_EQ(audio.live_streams(), 0);
    // With the stream released there is nobody to take the block, and the fake answers false.
    EXPECT_FALSE(audio.deliver_input(bytes_of<std::int16_t>({ 1, 2 })));
}

} // namespace
} // namespace mirvo
