#include <algorithm>

#include <gtest/gtest.h>

#include "integration/pulse/meeting_samples.hpp"
#include "integration/pulse/tone_analysis.hpp"
#include "platform/windows/audio/wasapi_audio_layer.hpp"
#include "recording/recording_control.hpp"
#include "recording/recording_slot.hpp"
#include "recording/wav_format.hpp"
#include "support/sound_counting_layer.hpp"
#include "windows/audio/host_commands.hpp"

namespace mirvo {
namespace {

using testing::play_on_host;
using testing::tone_share;

constexpr int SYSTEM_TONE = 1000;
constexpr int MIC_TONE = 440;

// The share of the best half-second window's power at each tone, where both are strong.
std::pair<double, double> strongest_pair(std::span<const float> samples, int first, int second)
{
    constexpr std::size_t WINDOW = OUTPUT_SAMPLE_RATE / 2;
    std::pair<double, double> best;
    for (std::size_t start = 0; start + WINDOW <= samples.size(); start += WINDOW / 5) {
        const auto window = samples.subspan(start, WINDOW);
        const std::pair here { tone_share(window, first, OUTPUT_SAMPLE_RATE),
            tone_share(window, second, OUTPUT_SAMPLE_RATE) };
        if (std::min(here.first, here.second) > std::min(best.first, best.second))
            best = here;
    }
    return best;
}

// The whole recording on the Windows layer: both tracks, each at its device's own rate (the
// microphone's 44100 Hz stereo float, the played sink's 44100 Hz), brought to the file's 48000
// and mixed; each tone lies in the file at its own frequency.
TEST(WasapiRecording, TheMeetingFileHoldsBothTonesAtTheirOwnFrequencies)
{
    testing::SoundCountingLayer<WasapiAudioLayer> audio;
    RecordingSlot slot;
    ASSERT_TRUE(start_record(slot, audio));
    ASSERT_TRUE(play_on_host("played", SYSTEM_TONE, 5));
    ASSERT_TRUE(play_on_host("micsrc", MIC_TONE, 5));
    // A second and a half of each tone.
    EXPECT_TRUE(audio.wait_for_sound(44100 * 3 / 2, 44100 * 3 / 2));
    auto stopped = stop_capture(slot);
    ASSERT_TRUE(stopped);
    auto file = stopped->encoder->finish();
    ASSERT_TRUE(file);

    const auto samples = testing::samples_of(*file);
    const auto [system, mic] = strongest_pair(samples, SYSTEM_TONE, MIC_TONE);
    RecordProperty("system_tone_share", std::to_string(system));
    RecordProperty("mic_tone_share", std::to_string(mic));
    EXPECT_GT(system, 0.3);
    EXPECT_GT(mic, 0.3);
    EXPECT_GT(system + mic, 0.9);
}

} // namespace
} // namespace mirvo
