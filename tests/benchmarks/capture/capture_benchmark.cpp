// What the capture callbacks cost for one second of 48 kHz stereo, delivered in 20 ms blocks
// as the PulseAudio layer asks for them, measured beside a memcpy of the same input bytes in the
// same blocks. The printed ratio is callback time over memcpy time.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <map>
#include <span>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/linux/audio/pulse_channel_splitter.hpp"
#include "recording/sample_conversion.hpp"

namespace mirvo {
namespace {

constexpr std::size_t RATE = 48000;
constexpr std::size_t CHANNELS = 2;
constexpr std::size_t BLOCK_FRAMES = RATE / 50; // 20 ms
constexpr std::size_t BLOCKS_PER_SECOND = RATE / BLOCK_FRAMES;

template<typename Sample> std::vector<std::byte> one_second_of(Sample (*sample_at)(std::size_t))
{
    std::vector<Sample> samples(RATE * CHANNELS);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = sample_at(i);
    std::vector<std::byte> bytes(samples.size() * sizeof(Sample));
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

float wave(std::size_t i) { return 0.5f * std::sin(static_cast<float>(i) * 0.01f); }

const std::vector<std::byte>& signed16_second()
{
    static const auto bytes
        = one_second_of<std::int16_t>([](std::size_t i) { return static_cast<std::int16_t>(wave(i) * 32767.0f); });
    return bytes;
}

const std::vector<std::byte>& unsigned16_second()
{
    static const auto bytes = one_second_of<std::uint16_t>(
        [](std::size_t i) { return static_cast<std::uint16_t>(wave(i) * 32767.0f + 32768.0f); });
    return bytes;
}

const std::vector<std::byte>& float32_second()
{
    static const auto bytes = one_second_of<float>(wave);
    return bytes;
}

// Feeds one second in blocks to `callback`; the buffer keeps its room between seconds, as a
// long recording's buffer mostly has room already.
template<typename Callback>
void run_seconds(benchmark::State& state, const std::vector<std::byte>& second, SampleBuffer& buffer, Callback callback)
{
    const std::size_t block_bytes = second.size() / BLOCKS_PER_SECOND;
    for (auto _ : state) {
        buffer.samples.clear();
        for (std::size_t block = 0; block < BLOCKS_PER_SECOND; ++block)
            callback(std::span(second).subspan(block * block_bytes, block_bytes));
        benchmark::DoNotOptimize(buffer.samples.data());
        benchmark::ClobberMemory();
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
void memcpy_float32(benchmark::State& state) { memcpy_of(state, float32_second()); }

void microphone_signed16(benchmark::State& state)
{
    SampleBuffer buffer;
    run_seconds(state, signed16_second(), buffer, [&](auto block) { append_signed16(buffer, block); });
}

void microphone_unsigned16(benchmark::State& state)
{
    SampleBuffer buffer;
    run_seconds(state, unsigned16_second(), buffer, [&](auto block) { append_unsigned16(buffer, block); });
}

void microphone_float32(benchmark::State& state)
{
    SampleBuffer buffer;
    run_seconds(state, float32_second(), buffer, [&](auto block) { append_float32(buffer, block); });
}

// A second recorded into a new buffer: the growth from nothing is part of the cost.
void microphone_signed16_growing(benchmark::State& state)
{
    const auto& second = signed16_second();
    const std::size_t block_bytes = second.size() / BLOCKS_PER_SECOND;
    for (auto _ : state) {
        SampleBuffer buffer;
        for (std::size_t block = 0; block < BLOCKS_PER_SECOND; ++block)
            append_signed16(buffer, std::span(second).subspan(block * block_bytes, block_bytes));
        benchmark::DoNotOptimize(buffer.samples.data());
    }
}

// The loopback callback alone, on per-channel blocks.
void loopback_average(benchmark::State& state)
{
    const auto& second = float32_second();
    std::vector<std::vector<float>> planes(CHANNELS, std::vector<float>(RATE));
    for (std::size_t frame = 0; frame < RATE; ++frame)
        for (std::size_t channel = 0; channel < CHANNELS; ++channel)
            std::memcpy(
                &planes[channel][frame], second.data() + (frame * CHANNELS + channel) * sizeof(float), sizeof(float));
    SampleBuffer buffer;
    std::vector<std::span<const float>> block(CHANNELS);
    for (auto _ : state) {
        buffer.samples.clear();
        for (std::size_t first = 0; first < RATE; first += BLOCK_FRAMES) {
            for (std::size_t channel = 0; channel < CHANNELS; ++channel)
                block[channel] = std::span<const float>(planes[channel]).subspan(first, BLOCK_FRAMES);
            append_channel_average(buffer, block);
        }
        benchmark::DoNotOptimize(buffer.samples.data());
        benchmark::ClobberMemory();
    }
}

// The whole loopback path of the PulseAudio layer: interleaved frames split into channels,
// then averaged.
void loopback_split_and_average(benchmark::State& state)
{
    SampleBuffer buffer;
    ChannelSplitter splitter(CHANNELS,
        [&buffer](std::span<const std::span<const float>> channels) { append_channel_average(buffer, channels); });
    run_seconds(state, float32_second(), buffer, [&](auto block) { splitter(block); });
}

BENCHMARK(memcpy_signed16);
BENCHMARK(memcpy_float32);
BENCHMARK(microphone_signed16);
BENCHMARK(microphone_unsigned16);
BENCHMARK(microphone_float32);
BENCHMARK(microphone_signed16_growing);
BENCHMARK(loopback_average);
BENCHMARK(loopback_split_and_average);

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
                nanoseconds_per_second_of_audio[run.benchmark_name()] = run.GetAdjustedCPUTime();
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
        { "microphone_signed16_growing", "memcpy_signed16" },
        { "loopback_average", "memcpy_float32" },
        { "loopback_split_and_average", "memcpy_float32" },
    };
    std::cout << "\nCPU cost of one second of 48 kHz stereo: multiple of a memcpy of its input bytes, and\n"
                 "microseconds (share of one core):\n";
    for (const auto& [callback, reference] : pairs) {
        if (!times.contains(callback) || !times.contains(reference))
            continue;
        const double nanoseconds = times.at(callback);
        std::cout << "  " << std::left << std::setw(30) << callback << std::right << std::fixed << std::setprecision(2)
                  << std::setw(7) << nanoseconds / times.at(reference) << "x " << std::left << std::setw(17)
                  << reference << std::right << std::setprecision(1) << std::setw(8) << nanoseconds / 1000.0 << " us  ("
                  << std::setprecision(4) << nanoseconds / 1e7 << " %)\n";
    }
    benchmark::Shutdown();
    return 0;
}
