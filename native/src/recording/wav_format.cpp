/*
 * Fills the WAV header front to back: each helper writes one field and returns the position after
 * it, so the order of the calls is the file layout. Numbers go out byte by byte, lowest first,
 * whatever the host's byte order.
 */
#include "recording/wav_format.hpp"

#include <cstring>

namespace mirvo {

namespace {

constexpr std::uint16_t BYTES_PER_SAMPLE = 2;

std::uint8_t* put_text(std::uint8_t* at, const char (&text)[5])
{
    std::memcpy(at, text, 4);
    return at + 4;
}

std::uint8_t* put_u16(std::uint8_t* at, std::uint16_t value)
{
    at[0] = static_cast<std::uint8_t>(value & 0xFF);
    at[1] = static_cast<std::uint8_t>(value >> 8);
    return at + 2;
}

std::uint8_t* put_u32(std::uint8_t* at, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        *at++ = static_cast<std::uint8_t>((value >> shift) & 0xFF);
    return at;
}

} // namespace

void write_wav_header(std::span<std::uint8_t, WAV_HEADER_SIZE> header, std::size_t sample_count)
{
    // At MAX_WAV_SAMPLES this is 4294967258, and adding 36 below gives 4294967294, which still
    // fits in 32 bits.
    const auto data_size = static_cast<std::uint32_t>(BYTES_PER_SAMPLE * sample_count);
    auto* at = header.data();
    at = put_text(at, "RIFF");
    // The RIFF size leaves out its own eight bytes of tag and size: 44 - 8 = 36.
    at = put_u32(at, 36 + data_size);
    at = put_text(at, "WAVE");
    at = put_text(at, "fmt ");
    at = put_u32(at, 16);
    at = put_u16(at, 1); // integer PCM
    at = put_u16(at, 1); // channels
    at = put_u32(at, OUTPUT_SAMPLE_RATE);
    at = put_u32(at, OUTPUT_SAMPLE_RATE * BYTES_PER_SAMPLE);
    at = put_u16(at, BYTES_PER_SAMPLE); // block alignment
    at = put_u16(at, 16); // bits per sample
    at = put_text(at, "data");
    put_u32(at, data_size);
}

} // namespace mirvo
