// The meeting file from arbitrary sound: any rates, channel counts and samples (NaN, infinities,
// values far beyond ±1) through the program's encoder must give exactly the bytes of the
// step-by-step reference, or the same refusal.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "recording/meeting_wav.hpp"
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

std::expected<std::vector<std::uint8_t>, std::string> step_by_step(const CapturedAudio& audio)
{
    const auto mono = downmix_to_mono(audio.mic_samples, audio.channels);
    const auto mic = resample_linear(mono, audio.sample_rate, OUTPUT_SAMPLE_RATE);
    const auto system = resample_linear(audio.system_samples, audio.system_sample_rate, OUTPUT_SAMPLE_RATE);
    if (std::max(mic.size(), system.size()) < MIN_RECORDING_SAMPLES)
        return std::unexpected("Запись слишком короткая");
    return encode_wav16(mix_tracks(mic, system));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Reader input { data, size };
    CapturedAudio audio;
    audio.channels = static_cast<std::uint16_t>(1 + input.byte() % 6);
    audio.sample_rate = input.rate();
    audio.system_sample_rate = input.rate();
    const std::size_t repeats = 1 + input.byte() % 64;
    const std::size_t mic_count = std::size_t(input.byte()) << 4;
    audio.mic_samples = input.samples(mic_count, repeats);
    audio.system_samples = input.samples(input.size / sizeof(float), repeats);

    const auto expected = step_by_step(audio);
    const auto built = build_meeting_wav(std::move(audio));
    if (built != expected)
        std::abort();
    return 0;
}
