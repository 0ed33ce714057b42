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

using SystemSoundCapture = CaptureFixture;

TEST_F(SystemSoundCapture, StoresTheOutputAsMonoAtTheOutputsOwnRate)
{
    audio.configure({ .loopback_rate = 44100 });
    auto captured = record([&] {
        ASSERT_TRUE(audio.wait_for_loopback_running());
        const float left[] = { 0.5f, 0.5f };
        const float right[] = { -0.5f, 0.1f };
        const std::span<const float> block[] = { left, right };
        audio.deliver_loopback(block);
        audio.deliver_loopback({});
    });
    ASSERT_TRUE(captured);
    EXPECT_THAT(captured->system_samples, ElementsAre(0.0f, (0.5f + 0.1f) / 2.0f));
    EXPECT_EQ(captured->system_sample_rate, 44100u);
    EXPECT_EQ(captured->sample_rate, 44100u); // the microphone's, from its own configuration
}

TEST_F(SystemSoundCapture, ALoopbackThatCannotStartWritesOneLineAndTheRecordingGoesOn)
{
    struct Case {
        const char* name;
        FakeAudioLayer::Setup setup;
    };
    const Case cases[] = {
        { "cannot be created", { .loopback_opens = false } },
        { "cannot be started", { .loopback_starts = false } },
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        audio.configure(item.setup);
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(start_record(state.recording, audio));
        ASSERT_TRUE(audio.wait_for_input_running());
        audio.deliver_input(bytes_of<std::int16_t>({ 16384, 16384 }));
        EXPECT_EQ(is_recording(state.recording), CommandResult(true));
        auto captured = stop_capture(state.recording);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "не удалось запустить захват системного звука (нужно разрешение «Запись экрана»)\n");
        ASSERT_TRUE(captured);
        EXPECT_THAT(captured->system_samples, IsEmpty());
        EXPECT_THAT(captured->mic_samples, ElementsAre(0.5f, 0.5f));
        EXPECT_EQ(audio.live_streams(), 0);
        EXPECT_EQ(is_recording(state.recording), CommandResult(false));
    }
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
