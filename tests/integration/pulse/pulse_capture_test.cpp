#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/state_commands.hpp"
#include "integration/pulse/pulse_rig_session.hpp"
#include "integration/pulse/tone_analysis.hpp"
#include "platform/linux/audio/pulse_audio_layer.hpp"
#include "recording/recording_control.hpp"
#include "support/scoped_environment.hpp"

namespace mirvo {
namespace {

using namespace std::chrono_literals;
using testing::channel_of;
using testing::crossing_frequency;
using testing::PulseRigSession;
using testing::tone_share;
using testing::window_after_onset;

constexpr int SYSTEM_TONE = 1000;
constexpr int MIC_TONE = 440;

// Waits until the running recording's buffer holds `frames` frames of sound past its onset
// (counted in samples, since an idle null sink may start delivering late); false after 10 s.
bool wait_for_sound(AppState& state, SharedSampleBuffer Recording::*buffer, std::size_t frames, std::size_t channels,
    double sample_rate)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard slot(state.recording.lock);
            if (!state.recording.running)
                return false;
            SampleBuffer& samples = *((*state.recording.running).*buffer);
            std::lock_guard guard(samples.lock);
            if (window_after_onset(samples.samples, frames * channels, sample_rate))
                return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// The tone is found at its own frequency, at the rate the samples are said to have, and the
// other source's tone is not there.
void expect_tone(std::span<const float> mono, double sample_rate, int frequency, int other_frequency)
{
    const auto window = window_after_onset(mono, static_cast<std::size_t>(sample_rate / 2), sample_rate);
    ASSERT_TRUE(window) << "no half second of sound in " << mono.size() << " samples";
    EXPECT_GT(tone_share(*window, frequency, sample_rate), 0.8);
    EXPECT_LT(tone_share(*window, other_frequency, sample_rate), 0.05);
    EXPECT_LT(tone_share(*window, frequency * 1.1, sample_rate), 0.05);
    EXPECT_NEAR(crossing_frequency(*window, sample_rate), frequency, frequency * 0.02);
}

struct CaptureCase {
    const char* name;
    std::vector<std::string> rig_options;
    unsigned output_rate;
    std::uint16_t mic_channels;
};

class PulseCapture : public ::testing::TestWithParam<CaptureCase> { };

// The rates and channels are those the server reports for its sources, which need not be the
// ones the rig asked for (PipeWire runs a remapped source at its own rate).
TEST_P(PulseCapture, FindsEachToneInItsOwnSourceAtTheRatesTheServerReports)
{
    const CaptureCase& item = GetParam();
    PulseRigSession rig(item.rig_options);
    ASSERT_TRUE(rig.is_up());
    const auto mic = rig.source_facts("mic");
    const auto monitor = rig.source_facts("speakers.monitor");
    // What the case is about: both servers give a null sink the rate and a remapped source the
    // channel count they are asked for.
    ASSERT_EQ(monitor.rate, item.output_rate);
    ASSERT_EQ(mic.channels, item.mic_channels);

    PulseAudioLayer audio;
    AppState state;
    ASSERT_TRUE(start_record(state.recording, audio));
    auto speakers_tone = rig.play("speakers", SYSTEM_TONE, 6);
    auto mic_tone = rig.play("micsrc", MIC_TONE, 6);
    EXPECT_TRUE(wait_for_sound(state, &Recording::system_samples, monitor.rate, 1, monitor.rate));
    EXPECT_TRUE(wait_for_sound(state, &Recording::mic_samples, mic.rate, mic.channels, mic.rate));
    auto captured = stop_capture(state.recording);

    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->sample_rate, mic.rate);
    EXPECT_EQ(captured->channels, mic.channels);
    EXPECT_EQ(captured->system_sample_rate, monitor.rate);
    EXPECT_EQ(captured->mic_samples.size() % captured->channels, 0u);
    {
        SCOPED_TRACE("system sound");
        expect_tone(captured->system_samples, captured->system_sample_rate, SYSTEM_TONE, MIC_TONE);
    }
    for (std::size_t channel = 0; channel < captured->channels; ++channel) {
        SCOPED_TRACE("microphone channel " + std::to_string(channel));
        expect_tone(channel_of(captured->mic_samples, captured->channels, channel), captured->sample_rate, MIC_TONE,
            SYSTEM_TONE);
    }
}

INSTANTIATE_TEST_SUITE_P(Rigs, PulseCapture,
    ::testing::Values(CaptureCase { "output48000_mic16bitStereo",
                          { "--mic-format", "s16le", "--mic-channels", "2", "--mic-rate", "48000" }, 48000, 2 },
        CaptureCase { "output44100_mic32bitMono",
            { "--sink-rate", "44100", "--mic-format", "s32le", "--mic-channels", "1", "--mic-rate", "44100" }, 44100,
            1 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PulseCaptureWithoutMicrophone, RecordsTheSystemSoundOnceAndNoMicrophone)
{
    PulseRigSession rig({ "--no-mic" });
    ASSERT_TRUE(rig.is_up());
    const auto monitor = rig.source_facts("speakers.monitor");
    PulseAudioLayer audio;
    AppState state;
    ASSERT_TRUE(start_record(state.recording, audio));
    auto speakers_tone = rig.play("speakers", SYSTEM_TONE, 6);
    EXPECT_TRUE(wait_for_sound(state, &Recording::system_samples, monitor.rate, 1, monitor.rate));
    auto captured = stop_capture(state.recording);

    ASSERT_TRUE(captured);
    EXPECT_TRUE(captured->mic_samples.empty());
    EXPECT_EQ(captured->sample_rate, 48000u);
    EXPECT_EQ(captured->channels, 1u);
    EXPECT_EQ(captured->system_sample_rate, monitor.rate);
    expect_tone(captured->system_samples, captured->system_sample_rate, SYSTEM_TONE, MIC_TONE);
}

TEST(PulseCaptureLosingTheDaemon, KeepsWhatWasCapturedAndStopsNormally)
{
    PulseRigSession rig;
    ASSERT_TRUE(rig.is_up());
    PulseAudioLayer audio;
    AppState state;
    ASSERT_TRUE(start_record(state.recording, audio));
    auto speakers_tone = rig.play("speakers", SYSTEM_TONE, 6);
    auto mic_tone = rig.play("micsrc", MIC_TONE, 6);
    ASSERT_TRUE(wait_for_sound(state, &Recording::system_samples, 4800, 1, 48000));
    ASSERT_TRUE(wait_for_sound(state, &Recording::mic_samples, 4800, 1, 48000));

    ::testing::internal::CaptureStderr();
    rig.kill_daemon();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(is_recording(state.recording), CommandResult(true));
    const auto stopping = std::chrono::steady_clock::now();
    auto captured = stop_capture(state.recording);
    const auto stop_time = std::chrono::steady_clock::now() - stopping;
    const std::string diagnostics = ::testing::internal::GetCapturedStderr();

    ASSERT_TRUE(captured);
    EXPECT_LT(stop_time, 2s);
    EXPECT_GE(captured->system_samples.size(), 4800u);
    EXPECT_GE(captured->mic_samples.size(), 4800u);
    EXPECT_NE(diagnostics.find("mic stream error: "), std::string::npos) << diagnostics;
}

TEST(PulseCaptureStartWithoutDaemon, SucceedsAndCapturesNothing)
{
    test::ScopedEnvironment environment;
    environment.set("PULSE_SERVER", "unix:/nonexistent/mirvo/native");
    PulseAudioLayer audio;
    AppState state;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(start_record(state.recording, audio));
    auto captured = stop_capture(state.recording);
    const std::string diagnostics = ::testing::internal::GetCapturedStderr();

    ASSERT_TRUE(captured);
    EXPECT_TRUE(captured->mic_samples.empty());
    EXPECT_TRUE(captured->system_samples.empty());
    EXPECT_EQ(diagnostics, "не удалось запустить захват системного звука (нужно разрешение «Запись экрана»)\n");
}

} // namespace
} // namespace mirvo
