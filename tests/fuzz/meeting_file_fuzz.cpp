// The meeting file from arbitrary sound: any rates, channel counts and samples (NaN, infinities,
// values far beyond ±1), in blocks of any size from the two callbacks in any order, through the
// program's encoder must give exactly the bytes of the step-by-step reference, or the same
// refusal.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <span>
#include <vector>

#include "app/failure_texts.hpp"
#include "recording/meeting_encoder.hpp"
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
    MeetingEncoder encoder;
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Reader input { data, size };
    std::minstd_rand random(size);
    const auto channels = static_cast<std::uint16_t>(1 + input.byte() % 6);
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
