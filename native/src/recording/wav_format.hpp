#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace mirvo {

// The meeting file: RIFF WAVE, integer PCM, one channel, 48000 samples per second, 16 bits,
// a 44-byte header and nothing after the samples.
inline constexpr std::size_t WAV_HEADER_SIZE = 44;
inline constexpr std::uint32_t OUTPUT_SAMPLE_RATE = 48000;

// The RIFF chunk size 36 + 2·N must fit in 32 bits: about 12 h 25 min at 48000 per second.
inline constexpr std::size_t MAX_WAV_SAMPLES = 2'147'483'629;

inline constexpr std::size_t wav_file_size(std::size_t sample_count) { return WAV_HEADER_SIZE + 2 * sample_count; }

// Writes the whole header for `sample_count` samples; the count must not exceed MAX_WAV_SAMPLES.
void write_wav_header(std::span<std::uint8_t, WAV_HEADER_SIZE> header, std::size_t sample_count);

inline void write_pcm16(std::uint8_t* destination, std::int16_t sample)
{
    const auto bits = static_cast<std::uint16_t>(sample);
    destination[0] = static_cast<std::uint8_t>(bits & 0xFF);
    destination[1] = static_cast<std::uint8_t>(bits >> 8);
}

} // namespace mirvo
