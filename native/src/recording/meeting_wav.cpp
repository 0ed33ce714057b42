#include "recording/meeting_wav.hpp"

#include <algorithm>
#include <span>
#include <variant>

#include "recording/sample_tracks.hpp"
#include "recording/wav_format.hpp"

namespace mirvo {

namespace {

using MicTrack = std::variant<PlainTrack, DownmixedTrack, ResampledTrack<PlainTrack>, ResampledTrack<DownmixedTrack>>;
using SystemTrack = std::variant<PlainTrack, ResampledTrack<PlainTrack>>;

template<typename Track, typename Source> Track at_output_rate(Source source, std::uint32_t sample_rate)
{
    if (source.size() == 0 || sample_rate == OUTPUT_SAMPLE_RATE)
        return source;
    return ResampledTrack<Source>(source, sample_rate, OUTPUT_SAMPLE_RATE);
}

MicTrack mic_track(std::span<const float> samples, std::uint16_t channels, std::uint32_t sample_rate)
{
    if (channels <= 1)
        return at_output_rate<MicTrack>(PlainTrack(samples), sample_rate);
    return at_output_rate<MicTrack>(DownmixedTrack(samples, channels), sample_rate);
}

template<typename Mic, typename System>
void write_mixed_samples(Mic& mic, System& system, std::uint8_t* at, std::size_t count)
{
    const auto mic_size = mic.size();
    const auto system_size = system.size();
    for (std::size_t i = 0; i < count; ++i, at += 2) {
        const float m = i < mic_size ? mic.at(i) : 0.0f;
        const float s = i < system_size ? system.at(i) : 0.0f;
        write_pcm16(at, pcm16_sample(mixed_sample(m, s)));
    }
}

} // namespace

std::expected<std::vector<std::uint8_t>, std::string> build_meeting_wav(CapturedAudio audio)
{
    // Owned here so that both tracks are freed when the file is done.
    const std::vector<float> mic_samples = std::move(audio.mic_samples);
    const std::vector<float> system_samples = std::move(audio.system_samples);

    auto mic = mic_track(mic_samples, audio.channels, audio.sample_rate);
    auto system = at_output_rate<SystemTrack>(PlainTrack(system_samples), audio.system_sample_rate);
    const auto size_of = [](const auto& track) { return track.size(); };
    const auto length = std::max(std::visit(size_of, mic), std::visit(size_of, system));
    if (length < MIN_RECORDING_SAMPLES)
        return std::unexpected("Запись слишком короткая");
    if (length > MAX_WAV_SAMPLES)
        return std::unexpected(std::string(WAV_TOO_LONG_TEXT));

    std::vector<std::uint8_t> file(wav_file_size(length));
    write_wav_header(std::span(file).first<WAV_HEADER_SIZE>(), length);
    std::visit(
        [&](auto& mic_at_rate, auto& system_at_rate) {
            write_mixed_samples(mic_at_rate, system_at_rate, file.data() + WAV_HEADER_SIZE, length);
        },
        mic, system);
    return file;
}

} // namespace mirvo
