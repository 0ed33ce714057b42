/*
 * Checks how a Windows endpoint's format description is read and how its samples are turned into
 * the two formats a recording takes. Small builders make the descriptions, plain or extensible,
 * and the tests either expect a sample type, channel count, rate and frame size from them or a
 * refusal. The conversion tests lay sample values out as raw bytes, convert them and compare the
 * results exactly.
 */
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/windows/audio/endpoint_format.hpp"

namespace mirvo {
namespace {

WAVEFORMATEX plain(WORD tag, WORD bits, WORD channels = 2, DWORD rate = 48000)
{
    WAVEFORMATEX format {};
    format.wFormatTag = tag;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = bits;
    // Bytes in one frame over all channels: 2 channels of 16 bits give 4, and at 48000 frames a
    // second 192000 bytes a second.
    format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    format.nAvgBytesPerSec = rate * format.nBlockAlign;
    return format;
}

// WAVEFORMATEXTENSIBLE of a plain tag: its GUID is the tag in the common base.
WAVEFORMATEXTENSIBLE extensible(WORD tag, WORD container_bits, WORD valid_bits, WORD channels = 2)
{
    WAVEFORMATEXTENSIBLE format {};
    format.Format = plain(WAVE_FORMAT_EXTENSIBLE, container_bits, channels);
    // The number of bytes that follow the plain header, 22 here; a reader needs it to know that
    // the valid bits and the GUID are there.
    format.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    format.Samples.wValidBitsPerSample = valid_bits;
    format.dwChannelMask = channels == 2 ? 3 : 4;
    format.SubFormat = { tag, 0x0000, 0x0010, { 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 } };
    return format;
}

// Every mix format shared mode may run an endpoint at reaches the recording in one of the two
// formats it accepts, the way the Linux layer's server converts them.
TEST(EndpointFormat, ReadsEachMixFormatAndDeliversItAsOneTheRecordingAccepts)
{
    struct Case {
        const char* name;
        WAVEFORMATEXTENSIBLE format;
        NativeSample sample;
        SampleFormat delivered;
    };
    // Wraps a plain format so that both kinds fit one table. The extension stays zero and cbSize
    // is 0, so nothing may be read from it.
    const auto as_plain = [](WAVEFORMATEX format) {
        WAVEFORMATEXTENSIBLE whole {};
        whole.Format = format;
        return whole;
    };
    // PCM of 8 and 16 bits is delivered as i16, which holds it without loss; wider PCM and float
    // go out as f32. 24 valid bits in a 32-bit container are read as i32, because the container
    // decides how far apart the samples lie.
    const Case cases[] = {
        { "pcm8", as_plain(plain(WAVE_FORMAT_PCM, 8)), NativeSample::u8, SampleFormat::i16 },
        { "pcm16", as_plain(plain(WAVE_FORMAT_PCM, 16)), NativeSample::i16, SampleFormat::i16 },
        { "pcm24", as_plain(plain(WAVE_FORMAT_PCM, 24)), NativeSample::i24, SampleFormat::f32 },
        { "pcm32", as_plain(plain(WAVE_FORMAT_PCM, 32)), NativeSample::i32, SampleFormat::f32 },
        { "float32", as_plain(plain(WAVE_FORMAT_IEEE_FLOAT, 32)), NativeSample::f32, SampleFormat::f32 },
        { "extensible float32", extensible(WAVE_FORMAT_IEEE_FLOAT, 32, 32), NativeSample::f32, SampleFormat::f32 },
        { "extensible 24 in 32", extensible(WAVE_FORMAT_PCM, 32, 24), NativeSample::i32, SampleFormat::f32 },
        { "extensible pcm16", extensible(WAVE_FORMAT_PCM, 16, 16), NativeSample::i16, SampleFormat::i16 },
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        const auto read = native_format_of(item.format.Format);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->sample, item.sample);
        EXPECT_EQ(read->channels, 2u);
        EXPECT_EQ(read->sample_rate, 48000u);
        EXPECT_EQ(read->frame_bytes, item.format.Format.nBlockAlign);
        EXPECT_EQ(delivered_format_for(read->sample), item.delivered);
    }
}

TEST(EndpointFormat, RefusesWhatItCannotRead)
{
    auto broken_alignment = plain(WAVE_FORMAT_PCM, 16);
    // Two channels of 16 bits take 4 bytes a frame, so 6 contradicts the other fields.
    broken_alignment.nBlockAlign = 6;
    auto short_extension = extensible(WAVE_FORMAT_PCM, 16, 16);
    // Too small for the extension's 22 bytes, so the GUID cannot be relied on even though the tag
    // promises one.
    short_extension.Format.cbSize = 4;
    auto foreign_guid = extensible(WAVE_FORMAT_PCM, 16, 16);
    // Changes one bit in the last byte, 0x71 to 0x70: the tag in front still says PCM, but the
    // rest is no longer the common base.
    foreign_guid.SubFormat.Data4[7] ^= 1;
    const WAVEFORMATEX refused[] = {
        plain(WAVE_FORMAT_IEEE_FLOAT, 64),
        plain(WAVE_FORMAT_PCM, 12),
        plain(WAVE_FORMAT_ALAW, 8),
        plain(WAVE_FORMAT_PCM, 16, 0),
        broken_alignment,
    };
    for (const auto& format : refused)
        EXPECT_FALSE(native_format_of(format)) << format.wFormatTag << "/" << format.wBitsPerSample;
    // These two stay out of the array above: its elements are plain headers, and copying into them
    // would cut off the extension.
    EXPECT_FALSE(native_format_of(short_extension.Format));
    EXPECT_FALSE(native_format_of(foreign_guid.Format));
}

// The type is named by the caller and sets the width of each value; the bytes are in the machine's
// own order, as an endpoint would deliver them.
template<typename T> std::vector<std::byte> bytes_of(std::initializer_list<T> values)
{
    std::vector<std::byte> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), std::data(values), bytes.size());
    return bytes;
}

// The sample count is passed separately, since the bytes alone do not tell it: 9 bytes are three
// samples of i24. The output has its full size before the conversion writes into it through the
// raw pointer.
std::vector<float> as_floats(NativeSample from, const std::vector<std::byte>& in, std::size_t samples)
{
    std::vector<float> out(samples);
    convert_samples(from, in.data(), samples, SampleFormat::f32, reinterpret_cast<std::byte*>(out.data()));
    return out;
}

std::vector<std::int16_t> as_i16(NativeSample from, const std::vector<std::byte>& in, std::size_t samples)
{
    std::vector<std::int16_t> out(samples);
    convert_samples(from, in.data(), samples, SampleFormat::i16, reinterpret_cast<std::byte*>(out.data()));
    return out;
}

// The ends and the middle of each range, where a wrong shift, sign or divisor shows.
TEST(EndpointFormat, ConvertsTheEndsOfEachRangeExactly)
{
    // Unsigned 8-bit sound has its silence at 128. As i16, 255 becomes (255 - 128) * 256 = 32512;
    // as float it is 127 / 128.
    const auto u8 = bytes_of<std::uint8_t>({ 0, 128, 255 });
    EXPECT_EQ(as_i16(NativeSample::u8, u8, 3), (std::vector<std::int16_t> { -32768, 0, 32512 }));
    EXPECT_EQ(as_floats(NativeSample::u8, u8, 3), (std::vector<float> { -1.0f, 0.0f, 127.0f / 128.0f }));

    // The divisor is 32768, so the lowest value gives exactly -1 and the highest stays just below
    // 1.
    const auto i16 = bytes_of<std::int16_t>({ -32768, 0, 32767 });
    EXPECT_EQ(as_i16(NativeSample::i16, i16, 3), (std::vector<std::int16_t> { -32768, 0, 32767 }));
    EXPECT_EQ(as_floats(NativeSample::i16, i16, 3), (std::vector<float> { -1.0f, 0.0f, 32767.0f / 32768.0f }));

    // Packed 24-bit: -8388608, -1, 8388607, little-endian.
    const auto i24 = bytes_of<std::uint8_t>({ 0x00, 0x00, 0x80, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f });
    // The middle sample needs its sign carried into the upper byte: ff ff ff is -1, and without
    // that it would be read as 16777215.
    EXPECT_EQ(as_floats(NativeSample::i24, i24, 3),
        (std::vector<float> { -1.0f, -1.0f / 8388608.0f, 8388607.0f / 8388608.0f }));

    // 1 << 30 is half of the 2^31 divisor, so it gives exactly 0.5.
    const auto i32 = bytes_of<std::int32_t>({ INT32_MIN, 0, 1 << 30 });
    EXPECT_EQ(as_floats(NativeSample::i32, i32, 3), (std::vector<float> { -1.0f, 0.0f, 0.5f }));

    // Float stays bit for bit, beyond ±1 too.
    const auto f32 = bytes_of<float>({ 1.5f, -0.25f, 0.0f });
    EXPECT_EQ(as_floats(NativeSample::f32, f32, 3), (std::vector<float> { 1.5f, -0.25f, 0.0f }));
    // Going to i16 has to clamp: 1.5 lies beyond the range and becomes 32767 and does not wrap
    // round. -0.25 * 32768 is -8192.
    EXPECT_EQ(as_i16(NativeSample::f32, f32, 3), (std::vector<std::int16_t> { 32767, -8192, 0 }));

    // Reads one sample at a byte address, here the third, 4 bytes in, and must agree with the
    // conversion of the whole array above.
    EXPECT_EQ(sample_as_float(NativeSample::i16, i16.data() + 2 * sizeof(std::int16_t)), 32767.0f / 32768.0f);
}

} // namespace
} // namespace mirvo
