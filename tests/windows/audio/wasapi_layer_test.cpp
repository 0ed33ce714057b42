#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "integration/pulse/tone_analysis.hpp"
#include "platform/windows/audio/com_apartment.hpp"
#include "platform/windows/audio/com_ptr.hpp"
#include "platform/windows/audio/endpoint_names.hpp"
#include "platform/windows/audio/wasapi_audio_layer.hpp"
#include "platform/windows/wide_text.hpp"
#include "windows/audio/host_commands.hpp"
#include "windows/audio/wine_default_input.hpp"

namespace mirvo {
namespace {

using namespace std::chrono_literals;
using testing::play_on_host;
using testing::run_on_host;
using testing::tone_share;
using testing::WineDefaultInput;

constexpr float LOUD = 0.1f;

// True once `condition` holds; false after 20 s, so that a broken case fails rather than hangs.
bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The capture endpoint Wine lists under a name (the PulseAudio device's description), by id.
std::string capture_endpoint_id(std::wstring_view name)
{
    const ComApartment com;
    ComPtr<IMMDeviceEnumerator> devices;
    if (FAILED(CoCreateInstance(
            __uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator), devices.put_void())))
        return {};
    const auto device = capture_endpoint_named(*devices, name);
    WCHAR* id = nullptr;
    if (!device || FAILED(device->GetId(&id)))
        return {};
    const CoTaskMemPtr<WCHAR> owned(id);
    return utf8_text(owned.get());
}

// What a stream delivered, as floats of its first channel, with the count of loud ones.
class Delivered {
public:
    void add(std::span<const float> samples)
    {
        std::lock_guard lock(m_mutex);
        for (const float sample : samples) {
            m_loud += std::fabs(sample) > LOUD;
            if (m_samples.size() < m_samples.capacity())
                m_samples.push_back(sample);
        }
    }
    void add_interleaved(SampleFormat format, std::size_t channels, std::span<const std::byte> block)
    {
        const std::size_t size = format == SampleFormat::i16 ? 2 : 4;
        std::array<float, 4096> first {};
        std::size_t count = 0;
        for (std::size_t at = 0; at + size * channels <= block.size() && count < first.size(); at += size * channels) {
            if (format == SampleFormat::i16) {
                std::int16_t value;
                std::memcpy(&value, block.data() + at, size);
                first[count++] = static_cast<float>(value) / 32768.0f;
            } else {
                std::memcpy(&first[count++], block.data() + at, size);
            }
        }
        add(std::span<const float>(first.data(), count));
    }
    std::size_t loud() const
    {
        std::lock_guard lock(m_mutex);
        return m_loud;
    }
    // The share of the strongest half-second window's power at `frequency`.
    double strongest_tone(double frequency, double rate) const
    {
        std::lock_guard lock(m_mutex);
        const std::size_t window = static_cast<std::size_t>(rate / 2);
        double best = 0;
        for (std::size_t start = 0; start + window <= m_samples.size(); start += window / 5)
            best
                = std::max(best, tone_share(std::span<const float>(m_samples).subspan(start, window), frequency, rate));
        return best;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_samples.clear();
        m_loud = 0;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<float> m_samples = [] {
        std::vector<float> room;
        room.reserve(48000 * 30);
        return room;
    }();
    std::size_t m_loud = 0;
};

class WasapiLayer : public ::testing::Test {
protected:
    // The microphone opened on `device` at its own configuration, started.
    std::unique_ptr<InputStream> open_microphone(const InputDevice& device, Delivered& delivered,
        std::atomic<int>* errors = nullptr, std::string* error_text = nullptr)
    {
        const auto config = audio.default_input_config(device);
        EXPECT_TRUE(config) << config.error();
        if (!config)
            return nullptr;
        auto stream = audio.open_input_stream(
            device, StreamConfig { config->channels, config->sample_rate }, config->format,
            [&delivered, format = config->format, channels = config->channels](
                std::span<const std::byte> block) { delivered.add_interleaved(format, channels, block); },
            [errors, error_text](std::string_view description) {
                if (error_text && (!errors || *errors == 0))
                    *error_text = description;
                if (errors)
                    ++*errors;
            });
        EXPECT_TRUE(stream) << stream.error();
        if (!stream)
            return nullptr;
        const auto started = (*stream)->start();
        EXPECT_TRUE(started) << started.error();
        return std::move(*stream);
    }

    WasapiAudioLayer audio;
};

TEST_F(WasapiLayer, TheDefaultCaptureEndpointIsTheMicrophoneAtItsMixFormat)
{
    const auto device = audio.default_input_device();
    ASSERT_TRUE(device);
    const auto config = audio.default_input_config(*device);
    ASSERT_TRUE(config) << config.error();
    // The rig's microphone: two channels at 44100 Hz, which Wine mixes as float.
    EXPECT_EQ(config->channels, 2u);
    EXPECT_EQ(config->sample_rate, 44100u);
    EXPECT_EQ(config->format, SampleFormat::f32);
}

TEST_F(WasapiLayer, AToneIntoTheMicrophoneIsFoundInWhatItDelivers)
{
    const auto device = audio.default_input_device();
    ASSERT_TRUE(device);
    Delivered delivered;
    auto stream = open_microphone(*device, delivered);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(play_on_host("micsrc", 440, 4));
    // A second of the tone, counted in samples rather than waited for.
    ASSERT_TRUE(eventually([&] { return delivered.loud() >= 44100; })) << delivered.loud() << " loud samples";
    stream.reset();
    EXPECT_GT(delivered.strongest_tone(440, 44100), 0.8);
    EXPECT_LT(delivered.strongest_tone(440 * 48000.0 / 44100.0, 44100), 0.05);
}

TEST_F(WasapiLayer, TheSystemSoundRunsAtTheOutputsRateAndHoldsWhatItPlays)
{
    std::atomic<std::size_t> channels_seen { 0 };
    std::atomic<bool> uneven { false };
    Delivered delivered;
    auto capture = audio.open_output_loopback(
        [&](std::span<const std::span<const float>> channels) {
            channels_seen = channels.size();
            for (const auto& channel : channels)
                uneven = uneven || channel.size() != channels.front().size();
            if (!channels.empty())
                delivered.add(channels.front());
        },
        [](std::string_view) {});
    ASSERT_TRUE(capture) << capture.error();
    EXPECT_EQ((*capture)->sample_rate(), 44100u);
    ASSERT_TRUE((*capture)->start());
    ASSERT_TRUE(play_on_host("played", 1000, 4));
    ASSERT_TRUE(eventually([&] { return delivered.loud() >= 44100; })) << delivered.loud() << " loud samples";
    EXPECT_TRUE((*capture)->stop());
    capture->reset();
    EXPECT_EQ(channels_seen, 2u);
    EXPECT_FALSE(uneven);
    EXPECT_GT(delivered.strongest_tone(1000, 44100), 0.8);
}

TEST_F(WasapiLayer, RefusesWhatItCannotOpen)
{
    const auto device = audio.default_input_device();
    ASSERT_TRUE(device);
    const auto config = audio.default_input_config(*device);
    ASSERT_TRUE(config) << config.error();
    const auto open = [&](const InputDevice& on, StreamConfig asked, SampleFormat format) {
        return audio.open_input_stream(
            on, asked, format, [](std::span<const std::byte>) {}, [](std::string_view) {});
    };
    const StreamConfig own { config->channels, config->sample_rate };
    EXPECT_TRUE(open(*device, own, SampleFormat::i16));
    EXPECT_FALSE(
        open(InputDevice { "{0.0.1.00000000}.{00000000-0000-0000-0000-000000000000}" }, own, SampleFormat::f32));
    EXPECT_FALSE(open(*device, own, SampleFormat::u16));
    EXPECT_FALSE(open(*device, StreamConfig { static_cast<std::uint16_t>(config->channels + 1), config->sample_rate },
        SampleFormat::f32));
    EXPECT_FALSE(open(*device, StreamConfig { config->channels, config->sample_rate + 1 }, SampleFormat::f32));
    EXPECT_FALSE(audio.default_input_config(InputDevice { "no such device" }));
}

// Under Wine 8 the default endpoint changes when Wine's own choice does (its notification
// clients hear of nothing else): each change is reported once, as the input's, and the layer
// then names the new default.
TEST_F(WasapiLayer, TheWatchReportsEachChangeOfTheDefaultInputOnce)
{
    WineDefaultInput wine_default;
    const std::string second = capture_endpoint_id(L"Mic2");
    ASSERT_FALSE(second.empty());
    const auto first = audio.default_input_device();
    ASSERT_TRUE(first);
    std::atomic<int> input_changes { 0 };
    std::atomic<int> output_changes { 0 };
    auto watch = audio.watch_devices([&](DeviceEvent event) {
        if (event == DeviceEvent::default_input_changed)
            ++input_changes;
        else if (event == DeviceEvent::default_output_changed)
            ++output_changes;
    });
    ASSERT_TRUE(watch) << watch.error();

    // Wine starts its notification thread when the first client registers, and that thread
    // takes the setting it finds as its start: a change made before it runs goes unseen. The
    // change is made again until it is seen; the way back and forth in between is no change of
    // the default the watch started from, so it reports nothing.
    for (int attempt = 0; attempt < 10 && input_changes == 0; ++attempt) {
        if (attempt > 0) {
            ASSERT_TRUE(wine_default.clear());
        }
        ASSERT_TRUE(wine_default.set(second));
        const auto patience = std::chrono::steady_clock::now() + 2s;
        while (input_changes == 0 && std::chrono::steady_clock::now() < patience)
            std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(input_changes, 1) << "no change reported";
    const auto moved = audio.default_input_device();
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->id, second);

    // Back to the first, chosen by name as well (Wine 8 does not tell of a choice removed).
    ASSERT_TRUE(wine_default.set(first->id));
    ASSERT_TRUE(eventually([&] { return input_changes >= 2; })) << "the way back was not reported";
    const auto back = audio.default_input_device();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id, first->id);
    watch->reset();
    EXPECT_EQ(input_changes, 2);
    EXPECT_EQ(output_changes, 0);
}

// The server's default source switched under a running microphone (pactl set-default-source):
// Wine 8's default endpoint stands for whatever source the server calls its default, so the
// stream goes on from the new one without a reopening, and a tone into it is found.
TEST_F(WasapiLayer, TheDefaultMicrophoneGoesOnFromTheServersNewDefaultSource)
{
    const auto device = audio.default_input_device();
    ASSERT_TRUE(device);
    std::atomic<int> changes { 0 };
    auto watch = audio.watch_devices([&](DeviceEvent) { ++changes; });
    ASSERT_TRUE(watch) << watch.error();
    Delivered delivered;
    auto stream = open_microphone(*device, delivered);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(run_on_host("pactl set-default-source mic2"));
    ASSERT_TRUE(play_on_host("micsrc2", 660, 4));
    // The second microphone has one channel: its tone fills the first channel of each frame.
    const bool found = eventually([&] { return delivered.loud() >= 44100; });
    stream.reset();
    watch->reset();
    EXPECT_TRUE(run_on_host("pactl set-default-source mic"));
    ASSERT_TRUE(found) << delivered.loud() << " loud samples";
    EXPECT_GT(delivered.strongest_tone(660, 44100), 0.8);
    RecordProperty("device_events_on_server_default_change", changes.load());
}

// The sound server (for Windows, the audio service) goes away under a running microphone: the
// stream says so once, in words that name Windows' reason, and its release still returns. Wine 8
// has PulseAudio move a stream whose source is removed to another one, so that is what breaks
// a stream here. The server stays down: CTest runs this test against a rig of its own.
TEST(WasapiLayerLosingTheServer, AStreamWhoseDeviceGoesAwaySaysSoOnce)
{
    WasapiAudioLayer audio;
    const auto device = audio.default_input_device();
    ASSERT_TRUE(device);
    const auto config = audio.default_input_config(*device);
    ASSERT_TRUE(config) << config.error();
    std::atomic<std::size_t> blocks { 0 };
    std::atomic<int> errors { 0 };
    std::string error_text;
    auto stream = audio.open_input_stream(
        *device, StreamConfig { config->channels, config->sample_rate }, config->format,
        [&](std::span<const std::byte>) { ++blocks; },
        [&](std::string_view description) {
            if (errors++ == 0)
                error_text = description;
        });
    ASSERT_TRUE(stream) << stream.error();
    ASSERT_TRUE((*stream)->start());
    ASSERT_TRUE(eventually([&] { return blocks > 0; }));

    ASSERT_TRUE(run_on_host("kill -9 $PULSE_RIG_PID"));
    ASSERT_TRUE(eventually([&] { return errors >= 1; })) << "no error reported";
    std::this_thread::sleep_for(300ms);
    stream->reset();
    EXPECT_EQ(errors, 1);
    EXPECT_NE(error_text.find("AUDCLNT_E_DEVICE_INVALIDATED"), std::string::npos) << error_text;
}

} // namespace
} // namespace mirvo
