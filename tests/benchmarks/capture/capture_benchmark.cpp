// What the capture callbacks cost for one second of audio, delivered in 20 ms blocks as the
// PulseAudio layer asks for them, measured beside a memcpy of the same input bytes in the same
// blocks. Each callback converts its block, brings it to mono at 48000, mixes it and writes it
// into the meeting file: the whole of the encoding work. The printed ratio is callback time
// over memcpy time. Beside them, the same callbacks as the capture code runs them now, with the
// level of each block measured first (digital silence or sound, and the moment of sound), as a
// ratio against the callbacks without it.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/linux/audio/pulse_channel_splitter.hpp"
#include "recording/digital_silence.hpp"
#include "recording/hearing_check.hpp"
#include "recording/meeting_encoder.hpp"

namespace mirvo {
namespace {

constexpr std::size_t CHANNELS = 2;
constexpr std::size_t BLOCKS_PER_SECOND = 50; // 20 ms

float wave(std::size_t i) { return 0.5f * std::sin(static_cast<float>(i) * 0.01f); }

// One second of interleaved stereo at `rate`, as bytes of `Sample`.
template<typename Sample> std::vector<std::byte> one_second_of(std::size_t rate, Sample (*sample_at)(std::size_t))
{
    std::vector<Sample> samples(rate * CHANNELS);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = sample_at(i);
    std::vector<std::byte> bytes(samples.size() * sizeof(Sample));
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

std::int16_t signed16_at(std::size_t i) { return static_cast<std::int16_t>(wave(i) * 32767.0f); }
std::uint16_t unsigned16_at(std::size_t i) { return static_cast<std::uint16_t>(wave(i) * 32767.0f + 32768.0f); }

const std::vector<std::byte>& signed16_second()
{
    static const auto bytes = one_second_of<std::int16_t>(48000, signed16_at);
    return bytes;
}

// A muted microphone: every sample 0, which the level must read to its end.
const std::vector<std::byte>& muted_signed16_second()
{
    static const auto bytes = one_second_of<std::int16_t>(48000, [](std::size_t) -> std::int16_t { return 0; });
    return bytes;
}

const std::vector<std::byte>& signed16_second_44100()
{
    static const auto bytes = one_second_of<std::int16_t>(44100, signed16_at);
    return bytes;
}

const std::vector<std::byte>& unsigned16_second()
{
    static const auto bytes = one_second_of<std::uint16_t>(48000, unsigned16_at);
    return bytes;
}

const std::vector<std::byte>& float32_second()
{
    static const auto bytes = one_second_of<float>(48000, wave);
    return bytes;
}

// The blocks of one second, one after another.
std::span<const std::byte> block_of(const std::vector<std::byte>& second, std::size_t block)
{
    const std::size_t block_bytes = second.size() / BLOCKS_PER_SECOND;
    return std::span(second).subspan(block * block_bytes, block_bytes);
}

// The program's clock, read with every block as in a recording.
const SteadyAudioClock STEADY_CLOCK;

// Runs `second_of_callbacks` once per iteration on a new encoder (made and dropped outside the
// timing), whose other track `begin_other` sets up or ends.
template<typename Begin, typename Second>
void run_seconds(benchmark::State& state, Begin begin, Second second_of_callbacks)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto encoder = std::make_unique<MeetingEncoder>(STEADY_CLOCK);
        begin(*encoder);
        state.ResumeTiming();
        second_of_callbacks(*encoder);
        state.PauseTiming();
        encoder.reset();
        state.ResumeTiming();
    }
}

void memcpy_of(benchmark::State& state, const std::vector<std::byte>& second)
{
    std::vector<std::byte> target(second.size());
    const std::size_t block_bytes = second.size() / BLOCKS_PER_SECOND;
    for (auto _ : state) {
        for (std::size_t block = 0; block < BLOCKS_PER_SECOND; ++block)
            std::memcpy(target.data() + block * block_bytes, second.data() + block * block_bytes, block_bytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
}

void memcpy_signed16(benchmark::State& state) { memcpy_of(state, signed16_second()); }
void memcpy_signed16_44100(benchmark::State& state) { memcpy_of(state, signed16_second_44100()); }
void memcpy_float32(benchmark::State& state) { memcpy_of(state, float32_second()); }

// The microphone alone (the system track has ended), at `rate` in `format`.
void microphone(benchmark::State& state, SampleFormat format, std::uint32_t rate, const std::vector<std::byte>& second)
{
    run_seconds(
        state,
        [&](MeetingEncoder& encoder) {
            encoder.begin_microphone(format, { CHANNELS, rate });
            encoder.end_system_sound();
        },
        [&](MeetingEncoder& encoder) {
            for (std::size_t block = 0; block < BLOCKS_PER_SECOND; ++block)
                encoder.add_microphone(block_of(second, block));
        });
}

// The microphone's callback as the capture code runs it: the block's level, then the encoder.
void microphone_with_level(
    benchmark::State& state, SampleFormat format, std::uint32_t rate, const std::vector<std::byte>& second)
{
    HearingCheck hearing(STEADY_CLOCK);
    run_seconds(
        state,
        [&](MeetingEncoder& encoder) {
            encoder.begin_microphone(format, { CHANNELS, rate });
            encoder.end_system_sound();
        },
        [&](MeetingEncoder& encoder) {
            for (std::size_t block = 0; block < BLOCKS_PER_SECOND; ++block) {
                const auto bytes = block_of(second, block);
                hearing.listen_to_microphone(format, bytes);
                encoder.add_microphone(bytes);
            }
        });
}

// The level alone, for the blocks of one second: what the callbacks now do beyond the encoder.
void level_of_microphone(benchmark::State& state, SampleFormat format, const std::vector<std::byte>& second)
{
    HearingCheck hearing(STEADY_CLOCK);
    for (auto _ : state) {
        for (std::size_t block = 0; block < BLOCKS_PER_SECOND; ++block) {
            const bool silent = is_digital_silence(format, block_of(second, block));
            if (!silent)
                hearing.heard(HearingCheck::Source::microphone);
            benchmark::DoNotOptimize(silent);
        }
    }
}

void level_signed16(benchmark::State& state) { level_of_microphone(state, SampleFormat::i16, signed16_second()); }
void level_muted16(benchmark::State& state) { level_of_microphone(state, SampleFormat::i16, muted_signed16_second()); }
void level_float32(benchmark::State& state) { level_of_microphone(state, SampleFormat::f32, float32_second()); }

void microphone_signed16(benchmark::State& state) { microphone(state, SampleFormat::i16, 48000, signed16_second()); }
void microphone_signed16_level(benchmark::State& state)
{
    microphone_with_level(state, SampleFormat::i16, 48000, signed16_second());
}
void microphone_muted16(benchmark::State& state)
{
    microphone(state, SampleFormat::i16, 48000, muted_signed16_second());
}
void microphone_muted16_level(benchmark::State& state)
{
    microphone_with_level(state, SampleFormat::i16, 48000, muted_signed16_second());
}
void microphone_float32_level(benchmark::State& state)
{
    microphone_with_level(state, SampleFormat::f32, 48000, float32_second());
}
void microphone_unsigned16(benchmark::State& state)
{
    microphone(state, SampleFormat::u16, 48000, unsigned16_second());
}
void microphone_float32(benchmark::State& state) { microphone(state, SampleFormat::f32, 48000, float32_second()); }
void microphone_signed16_44100(benchmark::State& state)
{
    microphone(state, SampleFormat::i16, 44100, signed16_second_44100());
}

std::vector<std::vector<float>> planes_of(const std::vector<std::byte>& second)
{
    const std::size_t frames = second.size() / sizeof(float) / CHANNELS;
    std::vector<std::vector<float>> planes(CHANNELS, std::vector<float>(frames));
    for (std::size_t frame = 0; frame < frames; ++frame)
        for (std::size_t channel = 0; channel < CHANNELS; ++channel)
            std::memcpy(
                &planes[channel][frame], second.data() + (frame * CHANNELS + channel) * sizeof(float), sizeof(float));
    return planes;
}

void begin_system_alone(MeetingEncoder& encoder)
{
    encoder.end_microphone();
    encoder.begin_system_sound(48000);
}

// The loopback callback alone, on per-channel blocks.
void loopback_average(benchmark::State& state)
{
    const auto planes = planes_of(float32_second());
    const std::size_t block_frames = planes[0].size() / BLOCKS_PER_SECOND;
    std::vector<std::span<const float>> block(CHANNELS);
    run_seconds(state, begin_system_alone, [&](MeetingEncoder& encoder) {
        for (std::size_t first = 0; first < planes[0].size(); first += block_frames) {
            for (std::size_t channel = 0; channel < CHANNELS; ++channel)
                block[channel] = std::span<const float>(planes[channel]).subspan(first, block_frames);
            encoder.add_system_sound(block);
        }
    });
}

// The loopback callback as the capture code runs it: the block's level, then the encoder. On
// silence, which the level reads to its end.
void loopback_average_of(benchmark::State& state, bool silent, bool with_level)
{
    auto planes = planes_of(float32_second());
    if (silent) {
        for (auto& plane : planes)
            std::fill(plane.begin(), plane.end(), 0.0f);
    }
    const std::size_t block_frames = planes[0].size() / BLOCKS_PER_SECOND;
    std::vector<std::span<const float>> block(CHANNELS);
    HearingCheck hearing(STEADY_CLOCK);
    run_seconds(state, begin_system_alone, [&](MeetingEncoder& encoder) {
        for (std::size_t first = 0; first < planes[0].size(); first += block_frames) {
            for (std::size_t channel = 0; channel < CHANNELS; ++channel)
                block[channel] = std::span<const float>(planes[channel]).subspan(first, block_frames);
            if (with_level)
                hearing.listen_to_system_sound(block);
            encoder.add_system_sound(block);
        }
    });
}

void level_of_loopback(benchmark::State& state, bool silent)
{
    std::vector<std::vector<float>> planes = planes_of(float32_second());
    if (silent) {
        for (auto& plane : planes)
            std::fill(plane.begin(), plane.end(), 0.0f);
    }
    const std::size_t block_frames = planes[0].size() / BLOCKS_PER_SECOND;
    std::vector<std::span<const float>> block(CHANNELS);
    HearingCheck hearing(STEADY_CLOCK);
    for (auto _ : state) {
        for (std::size_t first = 0; first < planes[0].size(); first += block_frames) {
            for (std::size_t channel = 0; channel < CHANNELS; ++channel)
                block[channel] = std::span<const float>(planes[channel]).subspan(first, block_frames);
            const bool quiet = is_digital_silence(block);
            if (!quiet)
                hearing.heard(HearingCheck::Source::system_sound);
            benchmark::DoNotOptimize(quiet);
        }
    }
}

void level_loopback(benchmark::State& state) { level_of_loopback(state, false); }
void level_loopback_silent(benchmark::State& state) { level_of_loopback(state, true); }

void loopback_average_level(benchmark::State& state) { loopback_average_of(state, false, true); }
void loopback_silent(benchmark::State& state) { loopback_average_of(state, true, false); }
void loopback_silent_level(benchmark::State& state) { loopback_average_of(state, true, true); }

// The whole loopback path of the PulseAudio layer: interleaved frames split into channels, then
// averaged and encoded.
void loopback_split_and_average(benchmark::State& state)
{
    MeetingEncoder* target = nullptr;
    ChannelSplitter splitter(
        CHANNELS, [&target](std::span<const std::span<const float>> channels) { target->add_system_sound(channels); });
    run_seconds(state, begin_system_alone, [&](MeetingEncoder& encoder) {
        target = &encoder;
        for (std::size_t block = 0; block < BLOCKS_PER_SECOND; ++block)
            splitter(block_of(float32_second(), block));
    });
}

// A second of a meeting: a signed 16-bit stereo microphone at 44100 and stereo system sound at
// 48000, their callbacks taking turns.
void meeting_second(benchmark::State& state)
{
    const auto planes = planes_of(float32_second());
    const std::size_t block_frames = planes[0].size() / BLOCKS_PER_SECOND;
    std::vector<std::span<const float>> system_block(CHANNELS);
    run_seconds(
        state,
        [](MeetingEncoder& encoder) {
            encoder.begin_microphone(SampleFormat::i16, { CHANNELS, 44100 });
            encoder.begin_system_sound(48000);
        },
        [&](MeetingEncoder& encoder) {
            for (std::size_t block = 0; block < BLOCKS_PER_SECOND; ++block) {
                encoder.add_microphone(block_of(signed16_second_44100(), block));
                for (std::size_t channel = 0; channel < CHANNELS; ++channel)
                    system_block[channel]
                        = std::span<const float>(planes[channel]).subspan(block * block_frames, block_frames);
                encoder.add_system_sound(system_block);
            }
        });
}

// The same bytes as a meeting second, copied.
void memcpy_meeting_second(benchmark::State& state)
{
    const auto& mic = signed16_second_44100();
    const auto& system = float32_second();
    std::vector<std::byte> target(mic.size() + system.size());
    for (auto _ : state) {
        for (std::size_t block = 0; block < BLOCKS_PER_SECOND; ++block) {
            const auto mic_block = block_of(mic, block);
            const auto system_block = block_of(system, block);
            std::memcpy(target.data() + block * mic_block.size(), mic_block.data(), mic_block.size());
            std::memcpy(
                target.data() + mic.size() + block * system_block.size(), system_block.data(), system_block.size());
        }
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(memcpy_signed16);
BENCHMARK(memcpy_signed16_44100);
BENCHMARK(memcpy_float32);
BENCHMARK(memcpy_meeting_second);
BENCHMARK(microphone_signed16);
BENCHMARK(microphone_unsigned16);
BENCHMARK(microphone_float32);
BENCHMARK(microphone_signed16_44100);
BENCHMARK(loopback_average);
BENCHMARK(loopback_split_and_average);
BENCHMARK(meeting_second);
BENCHMARK(microphone_signed16_level);
BENCHMARK(microphone_muted16);
BENCHMARK(microphone_muted16_level);
BENCHMARK(microphone_float32_level);
BENCHMARK(loopback_average_level);
BENCHMARK(loopback_silent);
BENCHMARK(loopback_silent_level);
BENCHMARK(level_signed16);
BENCHMARK(level_muted16);
BENCHMARK(level_float32);
BENCHMARK(level_loopback);
BENCHMARK(level_loopback_silent);

// Remembers each benchmark's CPU time per iteration (one second of audio) for the ratios. CPU
// time rather than wall time: the machine is shared, and waiting for a core is not the
// callback's cost.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                nanoseconds_per_second_of_audio.try_emplace(run.run_name.function_name, run.GetAdjustedCPUTime());
            // With repetitions, their median: one repetition slowed by another program on the
            // machine does not move it.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                nanoseconds_per_second_of_audio[run.run_name.function_name] = run.GetAdjustedCPUTime();
        }
    }
    std::map<std::string, double> nanoseconds_per_second_of_audio;
};

} // namespace
} // namespace mirvo

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    mirvo::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto& times = reporter.nanoseconds_per_second_of_audio;
    const std::pair<const char*, const char*> pairs[] = {
        { "microphone_signed16", "memcpy_signed16" },
        { "microphone_unsigned16", "memcpy_signed16" },
        { "microphone_float32", "memcpy_float32" },
        { "microphone_signed16_44100", "memcpy_signed16_44100" },
        { "loopback_average", "memcpy_float32" },
        { "loopback_split_and_average", "memcpy_float32" },
        { "meeting_second", "memcpy_meeting_second" },
    };
    std::cout << "\nCPU cost of one second of stereo audio, encoded into the meeting file: multiple of a memcpy of\n"
                 "its input bytes, and microseconds (share of one core):\n";
    for (const auto& [callback, reference] : pairs) {
        if (!times.contains(callback) || !times.contains(reference))
            continue;
        const double nanoseconds = times.at(callback);
        std::cout << "  " << std::left << std::setw(30) << callback << std::right << std::fixed << std::setprecision(2)
                  << std::setw(7) << nanoseconds / times.at(reference) << "x " << std::left << std::setw(22)
                  << reference << std::right << std::setprecision(1) << std::setw(8) << nanoseconds / 1000.0 << " us  ("
                  << std::setprecision(4) << nanoseconds / 1e7 << " %)\n";
    }

    struct LevelFigures {
        const char* with_level;
        const char* without;
        const char* level_alone;
    };
    const LevelFigures level_figures[] = {
        { "microphone_signed16_level", "microphone_signed16", "level_signed16" },
        { "microphone_muted16_level", "microphone_muted16", "level_muted16" },
        { "microphone_float32_level", "microphone_float32", "level_float32" },
        { "loopback_average_level", "loopback_average", "level_loopback" },
        { "loopback_silent_level", "loopback_silent", "level_loopback_silent" },
    };
    std::cout << "\nThe level measured in the callbacks (sound or digital silence, and the moment of sound): the\n"
                 "callbacks with it as a multiple of the same callbacks without it (the figure before it), both\n"
                 "measured in this run; then the level alone, in microseconds per second of audio and as a\n"
                 "multiple of the callbacks without it (the difference of two whole callbacks drowns in the\n"
                 "noise of a shared machine; this is what the level adds):\n";
    for (const auto& [with_level, without, level_alone] : level_figures) {
        if (!times.contains(with_level) || !times.contains(without) || !times.contains(level_alone))
            continue;
        const double base = times.at(without);
        std::cout << "  " << std::left << std::setw(30) << with_level << std::right << std::fixed
                  << std::setprecision(3) << std::setw(7) << times.at(with_level) / base << "x " << std::left
                  << std::setw(22) << without << std::right << "  level alone " << std::setprecision(1) << std::setw(6)
                  << times.at(level_alone) / 1000.0 << " us = " << std::setprecision(4) << times.at(level_alone) / base
                  << "x\n";
    }
    benchmark::Shutdown();
    return 0;
}
