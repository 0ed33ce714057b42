/*
 * Turns a finished recording's two float tracks into one WAV file in memory. The microphone is
 * first folded to mono inside its own vector, then each track is wrapped in a reader that gives
 * samples at the output rate. The longer track sets the file's length, which is checked before the
 * file is allocated. After the header, both readers are read in step, block by block, and each
 * mixed pair becomes one 16-bit sample.
 */
#include "recording/meeting_wav.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>
#include <variant>

#include "recording/sample_tracks.hpp"
#include "recording/wav_format.hpp"

namespace mirvo {

namespace {

using Track = std::variant<PlainTrack, ResampledTrack>;

Track at_output_rate(std::span<const float> samples, std::uint32_t sample_rate)
{
    // For an empty track the rate is not looked at, so whatever value came with it does no harm.
    if (samples.empty() || sample_rate == OUTPUT_SAMPLE_RATE)
        return PlainTrack(samples);
    return ResampledTrack(samples, sample_rate, OUTPUT_SAMPLE_RATE);
}

// Frame k is read before sample k, which lies at or before it, is written.
template<std::uint16_t Channels> void downmix_full_frames_in_place(std::vector<float>& samples, std::size_t frames)
{
    for (std::size_t k = 0; k < frames; ++k)
        samples[k] = downmixed_frame(samples.data() + k * Channels, Channels, Channels);
}

// Brings interleaved frames to mono in the first samples of the same vector and gives the mono
// length. Stereo, the common case, gets a loop of its own.
std::size_t downmix_in_place(std::vector<float>& samples, std::uint16_t channels)
{
    // Mono is left as it is, and zero channels are treated the same way, which also keeps the
    // division below from dividing by zero.
    if (channels <= 1)
        return samples.size();
    // Rounded up, so an incomplete last frame still counts: 5 stereo samples give 3 frames, two
    // from the stereo loop and the third from the general loop below, with a count of 1.
    const std::size_t frames = (samples.size() + channels - 1) / channels;
    std::size_t k = 0;
    if (channels == 2) {
        k = samples.size() / 2;
        downmix_full_frames_in_place<2>(samples, k);
    }
    for (; k < frames; ++k) {
        const auto start = k * channels;
        const auto count = std::min<std::size_t>(channels, samples.size() - start);
        samples[k] = downmixed_frame(samples.data() + start, count, channels);
    }
    return frames;
}

void write_pcm16_block(const std::array<std::int16_t, TRACK_BLOCK>& block, std::size_t count, std::uint8_t* at)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, block.data(), 2 * count);
    } else {
        for (std::size_t j = 0; j < count; ++j)
            write_pcm16(at + 2 * j, block[j]);
    }
}

template<typename Mic, typename System>
void write_mixed_samples(const Mic& mic, const System& system, std::uint8_t* at, std::size_t count)
{
    TrackBlock mic_block;
    TrackBlock system_block;
    std::array<std::int16_t, TRACK_BLOCK> pcm;
    for (std::size_t first = 0; first < count; first += TRACK_BLOCK) {
        mic.read(first, mic_block);
        system.read(first, system_block);
        // The whole block is mixed even when the file ends inside it; only the count worked out
        // below is copied, so nothing is written past the file's end.
        for (std::size_t j = 0; j < TRACK_BLOCK; ++j)
            pcm[j] = pcm16_of_mix(mic_block[j], system_block[j]);
        const auto written = std::min(TRACK_BLOCK, count - first);
        write_pcm16_block(pcm, written, at + 2 * first);
    }
}

} // namespace

std::expected<std::vector<std::uint8_t>, std::string> build_meeting_wav(CapturedAudio audio)
{
    // Owned here, so that both are freed as soon as the file is done.
    std::vector<float> mic_samples = std::move(audio.mic_samples);
    // The readers below are given spans over these two vectors, so neither may be resized or freed
    // before the file is written.
    const std::vector<float> system_samples = std::move(audio.system_samples);

    const auto mono_length = downmix_in_place(mic_samples, audio.channels);
    // Only the first mono_length values are mono; behind them lie leftovers of the interleaved
    // input.
    const auto mic = at_output_rate(std::span(mic_samples).first(mono_length), audio.sample_rate);
    const auto system = at_output_rate(system_samples, audio.system_sample_rate);
    const auto size_of = [](const auto& track) { return track.size(); };
    const auto length = std::max(std::visit(size_of, mic), std::visit(size_of, system));
    // The longer track decides: 24,000 microphone samples with no system sound pass, while two
    // tracks of 23,999 fail.
    if (length < MIN_RECORDING_SAMPLES)
        return std::unexpected("Запись слишком короткая");
    if (length > MAX_WAV_SAMPLES)
        return std::unexpected(std::string(WAV_TOO_LONG_TEXT));

    std::vector<std::uint8_t> file(wav_file_size(length));
    write_wav_header(std::span(file).first<WAV_HEADER_SIZE>(), length);
    // The readers' types are settled once here, outside the sample loop, which is compiled
    // separately for each pairing of the two.
    std::visit(
        [&](const auto& mic_track, const auto& system_track) {
            write_mixed_samples(mic_track, system_track, file.data() + WAV_HEADER_SIZE, length);
        },
        mic, system);
    return file;
}

} // namespace mirvo
