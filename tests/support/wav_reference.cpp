/*
 * Builds the expected meeting file in separate passes: each track is brought to mono at the output
 * rate, the two are mixed, and the mix is cut and encoded as 16-bit WAV. Both ways of describing
 * the tracks, whole or in stretches, end in the same file_of_mix. The arithmetic on a single frame
 * or sample comes from included helpers; the code here settles lengths, padding and order.
 */
#include "support/wav_reference.hpp"

#include <algorithm>

#include "recording/meeting_encoder.hpp"
#include "recording/wav_format.hpp"
#include "support/sample_reference.hpp"

namespace mirvo {

std::vector<float> downmix_to_mono(std::span<const float> samples, std::uint16_t channels)
{
    if (channels <= 1)
        return { samples.begin(), samples.end() };
    std::vector<float> mono;
    // Rounded up to count a partial last frame: 5 samples in 2 channels make (5 + 1) / 2 = 3
    // frames.
    mono.reserve((samples.size() + channels - 1) / channels);
    for (std::size_t start = 0; start < samples.size(); start += channels) {
        // The last frame may be short: of 5 samples in 2 channels it has one, and the helper is
        // given both the real count and the full channel number.
        const auto count = std::min<std::size_t>(channels, samples.size() - start);
        mono.push_back(downmixed_frame(samples.data() + start, count, channels));
    }
    return mono;
}

std::vector<float> resample_linear(std::span<const float> track, std::uint32_t from_rate, std::uint32_t to_rate)
{
    if (track.empty() || from_rate == to_rate)
        return { track.begin(), track.end() };
    const auto length = resampled_length(track.size(), from_rate, to_rate);
    const auto ratio = resampling_ratio(from_rate, to_rate);
    std::vector<float> output;
    output.reserve(length);
    for (std::size_t i = 0; i < length; ++i)
        output.push_back(resampled_sample(track, ratio, i));
    return output;
}

std::vector<float> mix_tracks(std::span<const float> mic, std::span<const float> system)
{
    const auto length = std::max(mic.size(), system.size());
    std::vector<float> mixed;
    mixed.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const float m = i < mic.size() ? mic[i] : 0.0f;
        const float s = i < system.size() ? system[i] : 0.0f;
        mixed.push_back(mixed_sample(m, s));
    }
    return mixed;
}

std::expected<std::vector<std::uint8_t>, std::string> encode_wav16(std::span<const float> mixed)
{
    // Checked before the buffer is allocated and the header is written.
    if (mixed.size() > MAX_WAV_SAMPLES)
        return std::unexpected(std::string(WAV_TOO_LONG_TEXT));
    std::vector<std::uint8_t> file(wav_file_size(mixed.size()));
    write_wav_header(std::span(file).first<WAV_HEADER_SIZE>(), mixed.size());
    // The loop writes through a bare pointer, so wav_file_size must cover the header and two bytes
    // for each sample.
    auto* at = file.data() + WAV_HEADER_SIZE;
    for (const float x : mixed) {
        write_pcm16(at, pcm16_sample(x));
        at += 2;
    }
    return file;
}

std::vector<float> track_of_stretches(std::span<const Stretch> stretches)
{
    std::vector<float> track;
    for (const auto& stretch : stretches) {
        // A stream that delivered nothing left no mark on the clock.
        if (stretch.samples.empty())
            continue;
        // With 100 samples already in the track, a start of 80 becomes 100, so nothing is
        // overwritten or cut; a start of 150 leaves 50 zeros between.
        const auto start = std::max<std::int64_t>(stretch.start, static_cast<std::int64_t>(track.size()));
        track.resize(static_cast<std::size_t>(start), 0.0f);
        // Each stretch is resampled by itself, so interpolation never reaches across a gap into
        // its neighbour.
        const auto samples
            = resample_linear(downmix_to_mono(stretch.samples, stretch.channels), stretch.rate, OUTPUT_SAMPLE_RATE);
        track.insert(track.end(), samples.begin(), samples.end());
    }
    return track;
}

namespace {

std::expected<std::vector<std::uint8_t>, std::string> file_of_mix(std::vector<float> mixed, std::size_t max_samples)
{
    // The minimum keeps resize from lengthening a short mix with silence. The cut comes before the
    // length check, so a small `max_samples` can itself make the recording too short.
    mixed.resize(std::min(mixed.size(), max_samples));
    if (mixed.size() < MIN_RECORDING_SAMPLES)
        return std::unexpected("Запись слишком короткая");
    return encode_wav16(mixed);
}

} // namespace

std::expected<std::vector<std::uint8_t>, std::string> reference_meeting_file(
    std::span<const Stretch> mic, std::span<const Stretch> system, std::size_t max_samples)
{
    return file_of_mix(mix_tracks(track_of_stretches(mic), track_of_stretches(system)), max_samples);
}

std::expected<std::vector<std::uint8_t>, std::string> reference_meeting_file(std::span<const float> mic,
    std::uint16_t channels, std::uint32_t mic_rate, std::span<const float> system, std::uint32_t system_rate,
    std::size_t max_samples)
{
    return file_of_mix(mix_tracks(resample_linear(downmix_to_mono(mic, channels), mic_rate, OUTPUT_SAMPLE_RATE),
                           resample_linear(system, system_rate, OUTPUT_SAMPLE_RATE)),
        max_samples);
}

} // namespace mirvo
