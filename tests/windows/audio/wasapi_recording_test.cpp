#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "integration/pulse/meeting_samples.hpp"
#include "integration/pulse/tone_analysis.hpp"
#include "platform/windows/audio/wasapi_audio_layer.hpp"
#include "recording/recording_control.hpp"
#include "recording/recording_slot.hpp"
#include "recording/wav_format.hpp"
#include "windows/audio/host_commands.hpp"

namespace mirvo {
namespace {

using namespace std::chrono_literals;
using testing::play_on_host;
using testing::tone_share;

constexpr int SYSTEM_TONE = 1000;
constexpr int MIC_TONE = 440;

// The WASAPI layer, counting the samples of sound (louder than 0.1) each track delivers, so that
// the test waits for sound rather than for a time.
class SoundCountingLayer final : public AudioLayer {
public:
    std::optional<InputDevice> default_input_device() override { return m_layer.default_input_device(); }
    std::expected<InputConfig, std::string> default_input_config(const InputDevice& device) override
    {
        return m_layer.default_input_config(device);
    }
    std::expected<std::unique_ptr<InputStream>, std::string> open_input_stream(const InputDevice& device,
        const StreamConfig& config, SampleFormat format, InputDataCallback on_data,
        StreamErrorCallback on_error) override
    {
        return m_layer.open_input_stream(
            device, config, format,
            [this, format, on_data = std::move(on_data)](std::span<const std::byte> block) {
                if (format == SampleFormat::f32) {
                    for (std::size_t at = 0; at + 4 <= block.size(); at += 4) {
                        float value;
                        std::memcpy(&value, block.data() + at, 4);
                        m_mic += std::fabs(value) > 0.1f;
                    }
                }
                on_data(block);
            },
            std::move(on_error));
    }
    std::expected<std::unique_ptr<LoopbackCapture>, std::string> open_output_loopback(
        LoopbackBlockCallback on_block, StreamErrorCallback on_error) override
    {
        return m_layer.open_output_loopback(
            [this, on_block = std::move(on_block)](std::span<const std::span<const float>> channels) {
                if (!channels.empty())
                    m_system += std::count_if(channels.front().begin(), channels.front().end(),
                        [](float sample) { return std::fabs(sample) > 0.1f; });
                on_block(channels);
            },
            std::move(on_error));
    }
    std::expected<std::unique_ptr<DeviceWatch>, std::string> watch_devices(DeviceEventCallback on_event) override
    {
        return m_layer.watch_devices(std::move(on_event));
    }

    // True once both tracks have delivered that many samples of sound; false after 20 s.
    bool wait_for_sound(std::size_t mic, std::size_t system) const
    {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (m_mic < mic || m_system < system) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

private:
    WasapiAudioLayer m_layer;
    std::atomic<std::size_t> m_mic { 0 };
    std::atomic<std::size_t> m_system { 0 };
};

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
    SoundCountingLayer audio;
    RecordingSlot slot;
    ASSERT_TRUE(start_record(slot, audio));
    ASSERT_TRUE(play_on_host("played", SYSTEM_TONE, 5));
    ASSERT_TRUE(play_on_host("micsrc", MIC_TONE, 5));
    // A second and a half of each tone (the microphone's two channels count twice).
    EXPECT_TRUE(audio.wait_for_sound(44100 * 3, 44100 * 3 / 2));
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
