// The meeting file from arbitrary sound: any rates, channel counts and samples (NaN, infinities,
// values far beyond ±1), in blocks of any size from the two callbacks in any order, through the
// program's encoder must give exactly the bytes of the step-by-step reference, or the same
// refusal. Inputs whose first byte has its high bit set make each track of several stretches, at
// rates and channel counts of their own with gaps between them, delivered on a clock that moves
// as the sound is heard; the reference places each stretch at its moment by the same rule.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <span>
#include <vector>

#include "app/failure_texts.hpp"
#include "recording/meeting_encoder.hpp"
#include "support/manual_clock.hpp"
#include "support/wav_reference.hpp"

namespace {

using namespace mirvo;

constexpr std::array<std::uint32_t, 8> RATES { 48000, 44100, 96000, 8000, 16000, 22050, 32000, 192000 };

struct Reader {
    const std::uint8_t* data;
    std::size_t size;

    std::uint8_t byte()
    {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    }

    // A listed rate, or now and then any rate at all.
    std::uint32_t rate()
    {
        const auto choice = byte();
        if (choice < 240)
            return RATES[choice % RATES.size()];
        return 1000u + (std::uint32_t(byte()) << 8 | byte()) * 3u;
    }

    // Raw float bits, so that every NaN, infinity and denormal can arrive; repeated so that short
    // inputs still reach the length a meeting needs.
    std::vector<float> samples(std::size_t count, std::size_t repeats)
    {
        std::vector<float> floats(std::min(count, size / sizeof(float)));
        if (!floats.empty())
            std::memcpy(floats.data(), data, floats.size() * sizeof(float));
        data += floats.size() * sizeof(float);
        size -= floats.size() * sizeof(float);
        std::vector<float> track;
        track.reserve(floats.size() * repeats);
        for (std::size_t r = 0; r < repeats; ++r)
            track.insert(track.end(), floats.begin(), floats.end());
        return track;
    }
};

std::vector<std::uint8_t> bytes_of(const MeetingFile& file)
{
    std::vector<std::uint8_t> bytes;
    for (const auto piece : file.pieces()) {
        const auto* at = reinterpret_cast<const std::uint8_t*>(piece.data());
        bytes.insert(bytes.end(), at, at + piece.size());
    }
    return bytes;
}

// The two tracks fed as the callbacks would: blocks of sizes drawn from `random`, the two
// callbacks taking turns in runs of random length.
std::expected<std::vector<std::uint8_t>, std::string> encoded(std::span<const float> mic, std::uint16_t channels,
    std::uint32_t mic_rate, std::span<const float> system, std::uint32_t system_rate, std::minstd_rand& random)
{
    const testing::ManualClock still;
    MeetingEncoder encoder(still);
    encoder.begin_microphone(SampleFormat::f32, { channels, mic_rate });
    encoder.begin_system_sound(system_rate);
    const auto block = [&](std::span<const float>& rest) {
        const auto count = std::min<std::size_t>(rest.size(), 1 + random() % 3000);
        const auto taken = rest.first(count);
        rest = rest.subspan(count);
        return taken;
    };
    while (!mic.empty() || !system.empty()) {
        for (auto run = 1 + random() % 4; run > 0 && !mic.empty(); --run)
            encoder.add_microphone(std::as_bytes(block(mic)));
        for (auto run = 1 + random() % 4; run > 0 && !system.empty(); --run) {
            const std::span<const float> channel[] = { block(system) };
            encoder.add_system_sound(channel);
        }
    }
    auto file = encoder.finish();
    if (!file)
        return std::unexpected(failure_text(file.error()));
    return bytes_of(*file);
}

// One delivery to the encoder, at a moment of the clock: a stretch's begin or one of its blocks.
struct Delivery {
    std::int64_t at_ns;
    std::size_t stretch;
    std::size_t first = 0; // sample range of the stretch, for a block
    std::size_t count = 0;
    bool begins = false;
};

// Stretches of a track, each from its own stream, and when each block of them arrives: as soon
// as its last sample has been heard.
std::vector<Stretch> stretches_of(Reader& input, bool microphone, std::minstd_rand& random, std::vector<Delivery>& out)
{
    std::vector<Stretch> stretches;
    double nominal_end = 0;
    const std::size_t count = 1 + input.byte() % 3;
    for (std::size_t k = 0; k < count; ++k) {
        Stretch stretch;
        stretch.rate = input.rate();
        stretch.channels = microphone ? static_cast<std::uint16_t>(1 + input.byte() % 4) : 1;
        const double gap_samples = 8.0 * input.byte() * OUTPUT_SAMPLE_RATE / 1000.0; // up to about 2 s
        stretch.start = std::llround(nominal_end + gap_samples);
        const std::size_t repeats = 1 + input.byte() % 16;
        auto samples = input.samples(std::size_t(input.byte()) << 3, repeats);
        samples.resize(samples.size() / stretch.channels * stretch.channels);
        stretch.samples = std::move(samples);

        const std::size_t frames = stretch.samples.size() / stretch.channels;
        const double step = static_cast<double>(OUTPUT_SAMPLE_RATE) / stretch.rate;
        const auto heard = [&](std::size_t done) {
            return std::llround(
                (static_cast<double>(stretch.start) + static_cast<double>(done) * step) / OUTPUT_SAMPLE_RATE * 1e9);
        };
        const auto most = std::max<std::size_t>(1, stretch.rate / 12); // blocks of 80 ms at most
        bool first = true;
        for (std::size_t done = 0; done < frames;) {
            const auto block = std::min<std::size_t>(frames - done, 1 + random() % most);
            if (first)
                out.push_back({ heard(done + block), stretches.size(), 0, 0, true });
            first = false;
            out.push_back(
                { heard(done + block), stretches.size(), done * stretch.channels, block * stretch.channels, false });
            done += block;
        }
        nominal_end = static_cast<double>(stretch.start) + static_cast<double>(frames) * step;
        stretches.push_back(std::move(stretch));
    }
    return stretches;
}

std::expected<std::vector<std::uint8_t>, std::string> encoded_on_the_clock(const std::vector<Stretch>& mic,
    const std::vector<Delivery>& mic_deliveries, const std::vector<Stretch>& system,
    const std::vector<Delivery>& system_deliveries)
{
    testing::ManualClock clock;
    MeetingEncoder encoder(clock);
    std::size_t m = 0;
    std::size_t s = 0;
    while (m < mic_deliveries.size() || s < system_deliveries.size()) {
        const bool mic_next = s == system_deliveries.size()
            || (m < mic_deliveries.size() && mic_deliveries[m].at_ns <= system_deliveries[s].at_ns);
        const auto& delivery = mic_next ? mic_deliveries[m++] : system_deliveries[s++];
        const auto& stretch = mic_next ? mic[delivery.stretch] : system[delivery.stretch];
        clock.set(std::chrono::nanoseconds(delivery.at_ns));
        const auto samples = std::span(stretch.samples).subspan(delivery.first, delivery.count);
        if (mic_next && delivery.begins)
            encoder.begin_microphone(SampleFormat::f32, { stretch.channels, stretch.rate });
        else if (mic_next)
            encoder.add_microphone(std::as_bytes(samples));
        else if (delivery.begins)
            encoder.begin_system_sound(stretch.rate);
        else {
            const std::span<const float> channel[] = { samples };
            encoder.add_system_sound(channel);
        }
    }
    auto file = encoder.finish();
    if (!file)
        return std::unexpected(failure_text(file.error()));
    return bytes_of(*file);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Reader input { data, size };
    std::minstd_rand random(size);
    const auto shape = input.byte();
    if (shape & 0x80) {
        std::vector<Delivery> mic_deliveries;
        std::vector<Delivery> system_deliveries;
        const auto mic = stretches_of(input, true, random, mic_deliveries);
        const auto system = stretches_of(input, false, random, system_deliveries);
        if (encoded_on_the_clock(mic, mic_deliveries, system, system_deliveries) != reference_meeting_file(mic, system))
            std::abort();
        return 0;
    }
    const auto channels = static_cast<std::uint16_t>(1 + shape % 6);
    const auto mic_rate = input.rate();
    const auto system_rate = input.rate();
    const std::size_t repeats = 1 + input.byte() % 64;
    const std::size_t mic_count = std::size_t(input.byte()) << 4;
    const auto mic = input.samples(mic_count, repeats);
    const auto system = input.samples(input.size / sizeof(float), repeats);

    const auto expected = reference_meeting_file(mic, channels, mic_rate, system, system_rate);
    if (encoded(mic, channels, mic_rate, system, system_rate, random) != expected)
        std::abort();
    return 0;
}
