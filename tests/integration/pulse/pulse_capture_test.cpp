#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/state_commands.hpp"
#include "integration/pulse/meeting_samples.hpp"
#include "integration/pulse/pulse_rig_session.hpp"
#include "integration/pulse/tone_analysis.hpp"
#include "platform/linux/audio/pulse_audio_layer.hpp"
#include "recording/recording_control.hpp"
#include "recording/wav_format.hpp"
#include "support/failure_words.hpp"
#include "support/scoped_environment.hpp"
#include "support/sound_counting_layer.hpp"

namespace mirvo {
namespace {

using namespace std::chrono_literals;
using testing::PulseRigSession;
using testing::tone_share;

constexpr int SYSTEM_TONE = 1000;
constexpr int MIC_TONE = 440;

// The PulseAudio layer, counting the frames of sound each stream delivers, so that a test waits
// for sound rather than for a time.
using SoundCountingLayer = testing::SoundCountingLayer<PulseAudioLayer>;

// The meeting file, or why there is none in the page's words.
std::expected<MeetingFile, std::string> stop_and_finish(AppState& state)
{
    auto stopped = stop_capture(state.recording);
    if (!stopped)
        return std::unexpected(failure_text(stopped.error()));
    return test::in_words(stopped->encoder->finish());
}

// The share of a half-second window's power at each of the tones, for the window where the
// weaker of them is strongest. Played at 44100 and read as if at 48000, a tone would sit 9%
// higher; the window is also looked at there.
struct Tones {
    double first = 0;
    double second = 0;
    double first_shifted = 0;
    double second_shifted = 0;
};

// Which window counts: where both tones are strong, or where the first alone is. A recording of
// one tone must be judged where that tone is strongest: the weaker of the two is then the absent
// one, strongest where the tone starts or ends (its edges spread over every frequency), and
// such a window holds little of the tone. The silence before a source's first block, which the
// recording keeps at its moment, made that choice fail.
enum class Judged { where_both_are_strong, where_the_first_is_strong };

Tones strongest_window(std::span<const float> samples, int first, int second, Judged judged)
{
    constexpr std::size_t WINDOW = OUTPUT_SAMPLE_RATE / 2;
    const auto score = [judged](const Tones& tones) {
        return judged == Judged::where_both_are_strong ? std::min(tones.first, tones.second) : tones.first;
    };
    Tones best;
    for (std::size_t start = 0; start + WINDOW <= samples.size(); start += WINDOW / 5) {
        const auto window = samples.subspan(start, WINDOW);
        const Tones here { tone_share(window, first, OUTPUT_SAMPLE_RATE),
            tone_share(window, second, OUTPUT_SAMPLE_RATE),
            tone_share(window, first * 48000.0 / 44100.0, OUTPUT_SAMPLE_RATE),
            tone_share(window, second * 48000.0 / 44100.0, OUTPUT_SAMPLE_RATE) };
        if (score(here) > score(best))
            best = here;
    }
    return best;
}

struct CaptureCase {
    const char* name;
    std::vector<std::string> rig_options;
    unsigned output_rate;
    std::uint16_t mic_channels;
};

class PulseCapture : public ::testing::TestWithParam<CaptureCase> { };

// The meeting file holds both tones at their own frequencies: each source brought from the rate
// the server runs it at (which need not be the one the rig asked for: PipeWire runs a remapped
// source at its own rate) to the file's 48000.
TEST_P(PulseCapture, TheFileHoldsBothTonesAtTheirOwnFrequencies)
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

    SoundCountingLayer audio { testing::TEST_SOUND_NAMES };
    AppState state;
    ASSERT_TRUE(start_record(state.recording, audio));
    auto speakers_tone = rig.play("speakers", SYSTEM_TONE, 6);
    auto mic_tone = rig.play("micsrc", MIC_TONE, 6);
    EXPECT_TRUE(audio.wait_for_sound(mic.rate * 3 / 2, monitor.rate * 3 / 2));
    const auto file = stop_and_finish(state);

    ASSERT_TRUE(file) << file.error();
    const auto tones
        = strongest_window(testing::samples_of(*file), SYSTEM_TONE, MIC_TONE, Judged::where_both_are_strong);
    EXPECT_GT(tones.first, 0.3);
    EXPECT_GT(tones.second, 0.3);
    EXPECT_GT(tones.first + tones.second, 0.9);
    EXPECT_LT(tones.first_shifted, 0.02);
    EXPECT_LT(tones.second_shifted, 0.02);
}

INSTANTIATE_TEST_SUITE_P(Rigs, PulseCapture,
    ::testing::Values(CaptureCase { "output48000_mic16bitStereo",
                          { "--mic-format", "s16le", "--mic-channels", "2", "--mic-rate", "48000" }, 48000, 2 },
        CaptureCase { "output44100_mic32bitMono",
            { "--sink-rate", "44100", "--mic-format", "s32le", "--mic-channels", "1", "--mic-rate", "44100" }, 44100,
            1 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PulseCaptureWithoutMicrophone, RecordsTheSystemSoundOnce)
{
    PulseRigSession rig({ "--no-mic" });
    ASSERT_TRUE(rig.is_up());
    const auto monitor = rig.source_facts("speakers.monitor");
    SoundCountingLayer audio { testing::TEST_SOUND_NAMES };
    AppState state;
    ASSERT_TRUE(start_record(state.recording, audio));
    auto speakers_tone = rig.play("speakers", SYSTEM_TONE, 6);
    EXPECT_TRUE(audio.wait_for_sound(0, monitor.rate));
    const auto file = stop_and_finish(state);

    ASSERT_TRUE(file) << file.error();
    const auto tones
        = strongest_window(testing::samples_of(*file), SYSTEM_TONE, MIC_TONE, Judged::where_the_first_is_strong);
    EXPECT_GT(tones.first, 0.8);
    EXPECT_LT(tones.second, 0.05);
}

TEST(PulseCaptureLosingTheDaemon, KeepsWhatWasCapturedAndStopsNormally)
{
    PulseRigSession rig;
    ASSERT_TRUE(rig.is_up());
    SoundCountingLayer audio { testing::TEST_SOUND_NAMES };
    AppState state;
    ASSERT_TRUE(start_record(state.recording, audio));
    auto speakers_tone = rig.play("speakers", SYSTEM_TONE, 6);
    auto mic_tone = rig.play("micsrc", MIC_TONE, 6);
    ASSERT_TRUE(audio.wait_for_sound(48000, 48000));

    ::testing::internal::CaptureStderr();
    rig.kill_daemon();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(is_recording(state.recording), CommandResult(true));
    const auto stopping = std::chrono::steady_clock::now();
    const auto file = stop_and_finish(state);
    const auto stop_time = std::chrono::steady_clock::now() - stopping;
    const std::string diagnostics = ::testing::internal::GetCapturedStderr();

    ASSERT_TRUE(file) << file.error();
    EXPECT_LT(stop_time, 2s);
    EXPECT_GE(file->size(), wav_file_size(48000));
    EXPECT_NE(diagnostics.find("mic stream error: "), std::string::npos) << diagnostics;
    EXPECT_NE(diagnostics.find("system sound stream error: "), std::string::npos) << diagnostics;
}

// PipeWire's pulse server names the default output "@DEFAULT_SINK@" while there is no output at
// all: that is no output, not a device whose monitor would never deliver.
TEST(PulseCaptureWithoutOutput, APlaceholderDefaultIsNoOutputAndTheRecordingGoesOn)
{
    PulseRigSession rig({ "--no-mic" });
    ASSERT_TRUE(rig.is_up());
    if (!rig.on_pipewire())
        GTEST_SKIP() << "only PipeWire's pulse server answers with a placeholder";
    // Its stand-in sink for a machine without outputs goes too.
    ASSERT_EQ(std::system("pactl unload-module module-null-sink && pactl unload-module module-always-sink"), 0);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (rig.default_sink() != "@DEFAULT_SINK@" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(rig.default_sink(), "@DEFAULT_SINK@");

    PulseAudioLayer audio { testing::TEST_SOUND_NAMES };
    AppState state;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(start_record(state.recording, audio));
    EXPECT_EQ(is_recording(state.recording), CommandResult(true));
    const auto file = stop_and_finish(state);
    const std::string diagnostics = ::testing::internal::GetCapturedStderr();

    ASSERT_FALSE(file);
    EXPECT_EQ(file.error(), "Запись слишком короткая");
    EXPECT_EQ(diagnostics, "не удалось запустить захват системного звука (нужно разрешение «Запись экрана»)\n");
}

TEST(PulseCaptureStartWithoutDaemon, SucceedsAndCapturesNothing)
{
    test::ScopedEnvironment environment;
    environment.set("PULSE_SERVER", "unix:/nonexistent/mirvo/native");
    PulseAudioLayer audio { testing::TEST_SOUND_NAMES };
    AppState state;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(start_record(state.recording, audio));
    const auto file = stop_and_finish(state);
    const std::string diagnostics = ::testing::internal::GetCapturedStderr();

    ASSERT_FALSE(file);
    EXPECT_EQ(file.error(), "Запись слишком короткая");
    EXPECT_EQ(diagnostics, "не удалось запустить захват системного звука (нужно разрешение «Запись экрана»)\n");
}

} // namespace
} // namespace mirvo
