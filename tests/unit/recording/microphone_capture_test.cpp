#include <cstdint>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "unit/recording/capture_fixture.hpp"

namespace mirvo {
namespace {

using testing::bytes_of;
using testing::CaptureFixture;
using ::testing::ElementsAre;
using testing::FakeAudioLayer;
using ::testing::IsEmpty;

using MicrophoneCapture = CaptureFixture;

void expect_one_stream_on_the_microphone(const FakeAudioLayer& audio, StreamConfig config, SampleFormat format)
{
    const auto opened = audio.opened_inputs();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].device_id, "fake-mic");
    EXPECT_EQ(opened[0].config.channels, config.channels);
    EXPECT_EQ(opened[0].config.sample_rate, config.sample_rate);
    EXPECT_EQ(opened[0].format, format);
}

TEST_F(MicrophoneCapture, KeepsATwoChannelDeviceInterleavedAtItsOwnRate)
{
    audio.configure({ .config = InputConfig { 2, 44100, SampleFormat::i16 } });
    auto captured = record([&] {
        ASSERT_TRUE(audio.wait_for_input_running());
        audio.deliver_input(bytes_of<std::int16_t>({ 16384, -16384, 8192, -8192 }));
        audio.deliver_input(bytes_of<std::int16_t>({ 0, 32767 }));
    });
    ASSERT_TRUE(captured);
    EXPECT_THAT(captured->mic_samples, ElementsAre(0.5f, -0.5f, 0.25f, -0.25f, 0.0f, 0.999969482421875f));
    EXPECT_EQ(captured->sample_rate, 44100u);
    EXPECT_EQ(captured->channels, 2u);
    expect_one_stream_on_the_microphone(audio, { 2, 44100 }, SampleFormat::i16);
}

TEST_F(MicrophoneCapture, WithoutAMicrophoneRecordsTheDefaultsAndNothing)
{
    audio.configure({ .device = std::nullopt });
    auto captured = record([&] {
        EXPECT_EQ(is_recording(state.recording), CommandResult(true));
        ASSERT_TRUE(audio.wait_for_loopback_running());
    });
    ASSERT_TRUE(captured);
    EXPECT_THAT(captured->mic_samples, IsEmpty());
    EXPECT_EQ(captured->sample_rate, 48000u);
    EXPECT_EQ(captured->channels, 1u);
    EXPECT_THAT(audio.opened_inputs(), IsEmpty());
}

TEST_F(MicrophoneCapture, ADeviceWithoutItsConfigurationIsOpenedWithTheDefaults)
{
    audio.configure({ .config = std::unexpected("no configuration") });
    auto captured = record([&] { ASSERT_TRUE(audio.wait_for_input_running()); });
    ASSERT_TRUE(captured);
    expect_one_stream_on_the_microphone(audio, { 1, 48000 }, SampleFormat::f32);
    EXPECT_EQ(captured->sample_rate, 48000u);
    EXPECT_EQ(captured->channels, 1u);
}

TEST_F(MicrophoneCapture, AMicrophoneThatCannotBeUsedLeavesItsBufferEmptyWithoutAWord)
{
    struct Case {
        const char* name;
        FakeAudioLayer::Setup setup;
        std::size_t opened;
    };
    const Case cases[] = {
        { "32-bit integer format", { .config = InputConfig { 1, 48000, SampleFormat::i32 } }, 0 },
        { "refuses to open", { .input_opens = false }, 1 },
        { "refuses to start", { .input_starts = false }, 1 },
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        audio.configure(item.setup);
        const auto opened_before = audio.opened_inputs().size();
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(start_record(state.recording, audio));
        ASSERT_TRUE(audio.wait_for_loopback_running());
        const float left[] = { 0.5f };
        const std::span<const float> block[] = { left };
        EXPECT_TRUE(audio.deliver_loopback(block));
        EXPECT_EQ(is_recording(state.recording), CommandResult(true));
        auto captured = stop_capture(state.recording);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        ASSERT_TRUE(captured);
        EXPECT_THAT(captured->mic_samples, IsEmpty());
        EXPECT_THAT(captured->system_samples, ElementsAre(0.5f));
        EXPECT_EQ(audio.opened_inputs().size() - opened_before, item.opened);
        EXPECT_EQ(audio.live_streams(), 0);
    }
}

TEST_F(MicrophoneCapture, WritesOneLinePerStreamErrorAndGoesOn)
{
    ::testing::internal::CaptureStderr();
    auto captured = record([&] {
        ASSERT_TRUE(audio.wait_for_input_running());
        audio.deliver_input(bytes_of<std::int16_t>({ 16384, 16384 }));
        audio.report_input_error("device unplugged");
        audio.report_input_error("overrun");
        audio.deliver_input(bytes_of<std::int16_t>({ -16384, -16384 }));
        EXPECT_EQ(is_recording(state.recording), CommandResult(true));
    });
    EXPECT_EQ(
        ::testing::internal::GetCapturedStderr(), "mic stream error: device unplugged\nmic stream error: overrun\n");
    ASSERT_TRUE(captured);
    EXPECT_THAT(captured->mic_samples, ElementsAre(0.5f, 0.5f, -0.5f, -0.5f));
}

TEST_F(MicrophoneCapture, StoppingReleasesTheStreamSoNothingArrivesAfterwards)
{
    ASSERT_TRUE(start_record(state.recording, audio));
    ASSERT_TRUE(audio.wait_for_input_running());
    ASSERT_TRUE(stop_capture(state.recording));
    EXPECT_EQ(audio.live_streams(), 0);
    EXPECT_FALSE(audio.deliver_input(bytes_of<std::int16_t>({ 1, 2 })));
}

} // namespace
} // namespace mirvo
