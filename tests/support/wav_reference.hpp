#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recording/wav_format.hpp"

namespace mirvo {

// The meeting file step by step, each step a pure function on whole sample sequences: the
// reference that the program's single pass is proven against. It lives with the tests because
// the program never needs its float copies of every track.

// Interleaved frames to mono; 0 or 1 channels leave the samples as they are.
std::vector<float> downmix_to_mono(std::span<const float> samples, std::uint16_t channels);

// Linear interpolation from one rate to another; equal rates leave the track as it is.
std::vector<float> resample_linear(std::span<const float> track, std::uint32_t from_rate, std::uint32_t to_rate);

// Sample by sample sum limited to -1..1, as long as the longer track; the shorter counts as silence.
std::vector<float> mix_tracks(std::span<const float> mic, std::span<const float> system);

// The reference's refusal of a track longer than a WAV file's size fields can describe. The
// program never meets it: its file takes no more than MAX_WAV_SAMPLES.
inline constexpr std::string_view WAV_TOO_LONG_TEXT
    = "Запись слишком длинная: файл WAV вмещает не больше 12 часов 25 минут";

// The WAV file of the mixed track, or WAV_TOO_LONG_TEXT when its size fields cannot describe it.
std::expected<std::vector<std::uint8_t>, std::string> encode_wav16(std::span<const float> mixed);

// The meeting file the program must write for two whole tracks, each at its own rate: the
// microphone's interleaved samples as its callback converted them, the system sound's mono
// samples. The steps composed, the mix cut at `max_samples`; "Запись слишком короткая" below
// half a second.
std::expected<std::vector<std::uint8_t>, std::string> reference_meeting_file(std::span<const float> mic,
    std::uint16_t channels, std::uint32_t mic_rate, std::span<const float> system, std::uint32_t system_rate,
    std::size_t max_samples = MAX_WAV_SAMPLES);

// One stretch of a track: samples of one stream with nothing missing between them (interleaved
// frames, as the callback converted them, at the stream's own rate), and the output index at
// which its first sample was heard.
struct Stretch {
    std::vector<float> samples;
    std::uint16_t channels = 1;
    std::uint32_t rate = OUTPUT_SAMPLE_RATE;
    std::int64_t start = 0;
};

// A track at the output rate: each stretch brought to mono and resampled as a whole track is,
// placed at its start but never before the end of the stretch before it, silence between.
std::vector<float> track_of_stretches(std::span<const Stretch> stretches);

// The meeting file of two tracks made of stretches, by the same steps.
std::expected<std::vector<std::uint8_t>, std::string> reference_meeting_file(
    std::span<const Stretch> mic, std::span<const Stretch> system, std::size_t max_samples = MAX_WAV_SAMPLES);

} // namespace mirvo
