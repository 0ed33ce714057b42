#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/failure_texts.hpp"
#include "integration/pulse/meeting_samples.hpp"
#include "integration/pulse/pulse_rig_session.hpp"
#include "platform/linux/audio/pulse_audio_layer.hpp"
#include "recording/recording_control.hpp"
#include "recording/wav_format.hpp"
#include "support/listening_audio_layer.hpp"

namespace mirvo {
namespace {

using namespace std::chrono_literals;
using testing::PulseRigSession;

// A tone lies in the file within this much of the moment its first sample reached the program.
constexpr auto PLACEMENT_TOLERANCE = 50ms;
constexpr float LOUD = 0.1f;

// The PulseAudio layer, noting on its clock when a track's first loud sample arrived once the
// test has armed that track: the moment at which the tone belongs in the file.
class ToneClockingLayer final : public testing::ListeningAudioLayer<PulseAudioLayer> {
public:
    struct Onset {
        std::atomic<bool> armed { false };
        std::atomic<std::int64_t> at { -1 };
        std::atomic<int> opened { 0 }; // streams that opened
        std::atomic<std::size_t> blocks { 0 }; // since the last stream opened

        void arm()
        {
            at = -1;
            armed = true;
        }
        // The block's frame `first_loud` of `frames` at `rate` arrived now.
        void note(std::chrono::nanoseconds now, std::size_t first_loud, std::size_t frames, std::uint32_t rate)
        {
            ++blocks;
            if (first_loud >= frames || !armed.exchange(false))
                return;
            const auto before = std::chrono::nanoseconds(
                static_cast<std::int64_t>(1e9 * static_cast<double>(frames - first_loud) / rate));
            at = (now - before).count();
        }
    };

    ToneClockingLayer()
        : ListeningAudioLayer(testing::TEST_SOUND_NAMES)
    {
    }

    std::expected<std::unique_ptr<InputStream>, std::string> open_input_stream(const InputDevice& device,
        const StreamConfig& config, SampleFormat format, InputDataCallback on_data,
        StreamErrorCallback on_error) override
    {
        mic.blocks = 0;
        auto stream
            = ListeningAudioLayer::open_input_stream(device, config, format, std::move(on_data), std::move(on_error));
        mic.opened += stream.has_value();
        return stream;
    }
    std::expected<std::unique_ptr<LoopbackCapture>, std::string> open_output_loopback(
        LoopbackBlockCallback on_block, StreamErrorCallback on_error) override
    {
        output.blocks = 0;
        auto capture = ListeningAudioLayer::open_output_loopback(std::move(on_block), std::move(on_error));
        // Before the capture starts, so before its first block.
        if (capture)
            m_output_rate = (*capture)->sample_rate();
        output.opened += capture.has_value();
        return capture;
    }

    Onset mic;
    Onset output;

private:
    void hear_input(const StreamConfig& config, SampleFormat format, std::span<const std::byte> block) override
    {
        const auto now = clock().now();
        const std::size_t channels = std::max<std::uint16_t>(config.channels, 1);
        const auto [first, samples] = first_loud_sample(format, block);
        mic.note(now, first / channels, samples / channels, config.sample_rate);
    }
    void hear_output(std::span<const std::span<const float>> channels) override
    {
        const auto now = clock().now();
        std::size_t first = 0;
        const std::size_t frames = channels.empty() ? 0 : channels.front().size();
        while (first < frames && std::fabs(channels.front()[first]) <= LOUD)
            ++first;
        output.note(now, first, frames, m_output_rate.load());
    }

    struct Found {
        std::size_t first;
        std::size_t samples;
    };
    static Found first_loud_sample(SampleFormat format, std::span<const std::byte> block)
    {
        const std::size_t size = format == SampleFormat::i16 ? 2 : 4;
        const std::size_t samples = block.size() / size;
        for (std::size_t i = 0; i < samples; ++i) {
            float value = 0;
            if (format == SampleFormat::i16) {
                std::int16_t raw;
                std::memcpy(&raw, block.data() + i * size, size);
                value = static_cast<float>(raw) / 32768.0f;
            } else {
                std::memcpy(&value, block.data() + i * size, size);
            }
            if (std::fabs(value) > LOUD)
                return { i, samples };
        }
        return { samples, samples };
    }

    std::atomic<std::uint32_t> m_output_rate { 48000 };
};

// True once `condition` holds; false after 10 s, so that a broken case fails rather than hangs.
bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The first loud sample at or after `from`, or none.
std::optional<std::size_t> onset_in(const std::vector<float>& samples, std::size_t from)
{
    for (std::size_t i = from; i < samples.size(); ++i)
        if (std::fabs(samples[i]) > LOUD)
            return i;
    return std::nullopt;
}

// Whether every 20 ms of `length` from `start` holds the tone: nothing of it is missing.
bool whole_tone(const std::vector<float>& samples, std::size_t start, std::size_t length)
{
    constexpr std::size_t WINDOW = 960;
    if (start + length > samples.size())
        return false;
    for (std::size_t at = start; at + WINDOW <= start + length; at += WINDOW) {
        float loudest = 0;
        for (std::size_t i = at; i < at + WINDOW; ++i)
            loudest = std::max(loudest, std::fabs(samples[i]));
        if (loudest < 0.3f)
            return false;
    }
    return true;
}

// Both legs: a device of the track's kind at another rate is added, a tone played into the
// first, the default switched to the second, a tone played into it. Each tone lies in the file
// where its first sample arrived on the clock, and the second is whole.
struct SwitchCase {
    const char* name;
    const char* add_device; // pactl commands
    const char* first_sink; // where a tone reaches the track
    const char* second_sink;
    const char* second_device; // made the default
    bool microphone;
};

class PulseFollowing : public ::testing::TestWithParam<SwitchCase> { };

TEST_P(PulseFollowing, ATrackMovesToTheNewDefaultAndBothTonesLieAtTheirMoment)
{
    const auto& item = GetParam();
    PulseRigSession rig;
    ASSERT_TRUE(rig.is_up());
    ASSERT_EQ(std::system(item.add_device), 0);
    ToneClockingLayer audio;
    auto& track = item.microphone ? audio.mic : audio.output;
    AppState state;
    const auto origin = audio.clock().now();
    ASSERT_TRUE(start_record(state.recording, audio));
    ASSERT_TRUE(eventually([&] { return track.blocks > 0; }));

    const auto play_tone = [&](const char* sink) -> std::optional<std::int64_t> {
        track.arm();
        auto tone = rig.play(sink, 1000, 1);
        if (!eventually([&] { return track.at >= 0; }))
            return std::nullopt;
        std::this_thread::sleep_for(1200ms); // the tone plays out
        return track.at.load();
    };
    const auto first = play_tone(item.first_sink);
    ASSERT_TRUE(first) << "the first tone never arrived";
    ASSERT_TRUE(
        item.microphone ? rig.set_default_source(item.second_device) : rig.set_default_sink(item.second_device));
    // A monitor may deliver nothing while nothing plays: the stream's opening is what shows.
    ASSERT_TRUE(eventually([&] { return track.opened >= 2; })) << "the track did not move";
    const auto second = play_tone(item.second_sink);
    ASSERT_TRUE(second) << "the second tone never arrived";

    auto stopped = stop_capture(state.recording);
    ASSERT_TRUE(stopped) << failure_text(stopped.error());
    auto file = stopped->encoder->finish();
    ASSERT_TRUE(file) << failure_text(file.error());
    const auto samples = testing::samples_of(*file);

    const auto index_of
        = [&](std::int64_t at) { return static_cast<double>(at - origin.count()) * OUTPUT_SAMPLE_RATE / 1e9; };
    const double tolerance = std::chrono::duration<double>(PLACEMENT_TOLERANCE).count() * OUTPUT_SAMPLE_RATE;
    // How far each tone lies from its moment, in milliseconds: the figure the tolerance bounds.
    const auto record_offset = [&](const char* name, std::size_t found, std::int64_t at) {
        ::testing::Test::RecordProperty(
            name, std::to_string((static_cast<double>(found) - index_of(at)) * 1000.0 / OUTPUT_SAMPLE_RATE));
    };
    const auto first_in_file = onset_in(samples, 0);
    ASSERT_TRUE(first_in_file);
    record_offset("first_tone_offset_ms", *first_in_file, *first);
    EXPECT_NEAR(static_cast<double>(*first_in_file), index_of(*first), tolerance);
    // After the first tone and the silence that follows it.
    const auto second_in_file = onset_in(samples, *first_in_file + OUTPUT_SAMPLE_RATE * 11 / 10);
    ASSERT_TRUE(second_in_file);
    record_offset("second_tone_offset_ms", *second_in_file, *second);
    EXPECT_NEAR(static_cast<double>(*second_in_file), index_of(*second), tolerance);
    EXPECT_TRUE(whole_tone(samples, *second_in_file, OUTPUT_SAMPLE_RATE * 9 / 10));
}

INSTANTIATE_TEST_SUITE_P(Devices, PulseFollowing,
    ::testing::Values(
        SwitchCase { "output", "pactl load-module module-null-sink sink_name=headset rate=44100 channels=1 >/dev/null",
            "speakers", "headset", "headset", false },
        SwitchCase { "microphone",
            "pactl load-module module-null-sink sink_name=micsrc2 rate=44100 channels=2 format=s16le >/dev/null && "
            "pactl load-module module-remap-source source_name=mic2 master=micsrc2.monitor channels=2 >/dev/null",
            "micsrc", "micsrc2", "mic2", true }),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

// The sound server killed and started again mid-recording: both tracks come back by themselves,
// a tone played after that lies at its moment, the gap is silence, and the file is as long as
// the recording ran.
TEST(PulseFollowingTheServer, ARestartedServerIsReconnectedAndTheGapIsSilence)
{
    PulseRigSession rig;
    ASSERT_TRUE(rig.is_up());
    ToneClockingLayer audio;
    AppState state;
    ::testing::internal::CaptureStderr();
    const auto origin = audio.clock().now();
    ASSERT_TRUE(start_record(state.recording, audio));
    ASSERT_TRUE(eventually([&] { return audio.mic.blocks > 0 && audio.output.blocks > 0; }));

    rig.kill_daemon();
    ASSERT_TRUE(rig.restart());
    ASSERT_TRUE(eventually([&] { return audio.mic.opened >= 2 && audio.output.opened >= 2; }))
        << "the tracks did not come back";
    audio.output.arm();
    {
        auto tone = rig.play("speakers", 1000, 1);
        ASSERT_TRUE(eventually([&] { return audio.output.at >= 0; })) << "the tone never arrived";
        std::this_thread::sleep_for(1200ms);
    }
    const auto stopping = audio.clock().now();
    auto stopped = stop_capture(state.recording);
    const std::string diagnostics = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(stopped) << failure_text(stopped.error());
    auto file = stopped->encoder->finish();
    ASSERT_TRUE(file) << failure_text(file.error());
    const auto samples = testing::samples_of(*file);

    for (const auto* line : { "mic stream error: ", "system sound stream error: ", "mic stream back: mic\n",
             "system sound stream back\n" }) {
        EXPECT_NE(diagnostics.find(line), std::string::npos) << line << " in:\n" << diagnostics;
    }
    const double tolerance = std::chrono::duration<double>(PLACEMENT_TOLERANCE).count() * OUTPUT_SAMPLE_RATE;
    const auto onset = onset_in(samples, 0);
    ASSERT_TRUE(onset) << "nothing but silence before the tone, the gap included";
    const double expected_onset
        = static_cast<double>((audio.output.at.load() - origin.count())) * OUTPUT_SAMPLE_RATE / 1e9;
    const double expected_length = std::chrono::duration<double>(stopping - origin).count() * OUTPUT_SAMPLE_RATE;
    RecordProperty("tone_offset_ms", std::to_string((static_cast<double>(*onset) - expected_onset) / 48.0));
    RecordProperty("length_offset_ms", std::to_string((static_cast<double>(samples.size()) - expected_length) / 48.0));
    EXPECT_NEAR(static_cast<double>(*onset), expected_onset, tolerance);
    EXPECT_TRUE(whole_tone(samples, *onset, OUTPUT_SAMPLE_RATE * 9 / 10));
    EXPECT_NEAR(static_cast<double>(samples.size()), expected_length, tolerance);
}

// The microphone in use is unplugged (its source goes away) while another one is there: the
// track goes on from the default the server picks, and a tone into it lies at its moment.
TEST(PulseFollowingARemovedMicrophone, TheTrackGoesOnFromTheRemainingDefault)
{
    PulseRigSession rig;
    ASSERT_TRUE(rig.is_up());
    ASSERT_EQ(std::system("pactl load-module module-null-sink sink_name=micsrc2 rate=44100 channels=2 format=s16le "
                          ">/dev/null && pactl load-module module-remap-source source_name=mic2 "
                          "master=micsrc2.monitor channels=2 >/dev/null"),
        0);
    ToneClockingLayer audio;
    AppState state;
    ::testing::internal::CaptureStderr();
    const auto origin = audio.clock().now();
    ASSERT_TRUE(start_record(state.recording, audio));
    ASSERT_TRUE(eventually([&] { return audio.mic.opened >= 1 && audio.mic.blocks > 0; }));

    ASSERT_EQ(
        std::system("pactl unload-module $(pactl list short modules | awk '/source_name=mic / { print $1 }')"), 0);
    ASSERT_TRUE(eventually([&] { return audio.mic.opened >= 2; })) << "the track did not come back";
    audio.mic.arm();
    {
        auto tone = rig.play("micsrc2", 1000, 1);
        ASSERT_TRUE(eventually([&] { return audio.mic.at >= 0; })) << "the tone never arrived";
        std::this_thread::sleep_for(1200ms);
    }
    auto stopped = stop_capture(state.recording);
    const std::string diagnostics = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(stopped) << failure_text(stopped.error());
    auto file = stopped->encoder->finish();
    ASSERT_TRUE(file) << failure_text(file.error());
    const auto samples = testing::samples_of(*file);

    EXPECT_NE(diagnostics.find("mic stream error: "), std::string::npos) << diagnostics;
    EXPECT_NE(diagnostics.find("mic stream back: mic2\n"), std::string::npos) << diagnostics;
    const auto onset = onset_in(samples, 0);
    ASSERT_TRUE(onset);
    const double expected_onset
        = static_cast<double>((audio.mic.at.load() - origin.count())) * OUTPUT_SAMPLE_RATE / 1e9;
    RecordProperty("tone_offset_ms", std::to_string((static_cast<double>(*onset) - expected_onset) / 48.0));
    EXPECT_NEAR(static_cast<double>(*onset), expected_onset,
        std::chrono::duration<double>(PLACEMENT_TOLERANCE).count() * OUTPUT_SAMPLE_RATE);
    EXPECT_TRUE(whole_tone(samples, *onset, OUTPUT_SAMPLE_RATE * 9 / 10));
}

} // namespace
} // namespace mirvo
