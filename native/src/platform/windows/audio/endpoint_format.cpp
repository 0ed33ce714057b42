/*
 * Reads a Windows wave format into the layer's own description and converts samples from it.
 * native_format_of accepts a format only if its tag, bit depth and frame size agree with one of
 * the five sample kinds, and the converters rely on that when they step through a packet by
 * sample_bytes. convert_samples handles a run of samples, through as_i16 or sample_as_float; none
 * of the functions keeps state.
 */
#include "platform/windows/audio/endpoint_format.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mirvo {

namespace {

// The sub-formats of WAVEFORMATEXTENSIBLE carry their plain format tag in the GUID's first
// field; the rest is the same for every one of them.
constexpr GUID EXTENSIBLE_BASE = { 0, 0x0000, 0x0010, { 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 } };

// The format tag with the extensible wrapping taken off: a sub-format whose Data1 is 3 yields tag
// 3, the same as a plain float format. None if the sub-format is not built on the common base.
std::optional<WORD> plain_tag_of(const WAVEFORMATEX& format)
{
    if (format.wFormatTag != WAVE_FORMAT_EXTENSIBLE)
        return format.wFormatTag;
    // The cast below is valid only if the extra bytes are there: 40 - 18 = 22 of them.
    if (format.cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX))
        return std::nullopt;
    const auto& extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format);
    // Data1 has 32 bits and a tag 16. Without the range check, 0x10001 would be cut to 1 and pass
    // for PCM.
    const GUID& sub = extensible.SubFormat;
    if (sub.Data2 != EXTENSIBLE_BASE.Data2 || sub.Data3 != EXTENSIBLE_BASE.Data3
        || std::memcmp(sub.Data4, EXTENSIBLE_BASE.Data4, sizeof sub.Data4) != 0 || sub.Data1 > 0xffff)
        return std::nullopt;
    return static_cast<WORD>(sub.Data1);
}

// Copies the bytes because a sample in a packet need not be aligned for T.
template<typename T> T read(const std::byte* in) noexcept
{
    T value;
    std::memcpy(&value, in, sizeof value);
    return value;
}

// Bytes ff ff ff become 0xffffff00, and the arithmetic shift back gives -1; 00 00 80 gives
// -8388608, the lowest value.
std::int32_t read_i24(const std::byte* in) noexcept
{
    const auto byte = [in](int at) { return static_cast<std::uint32_t>(in[at]); };
    // Into the top of 32 bits, so that the sign comes along.
    return static_cast<std::int32_t>((byte(0) << 8) | (byte(1) << 16) | (byte(2) << 24)) >> 8;
}

std::int16_t as_i16(NativeSample from, const std::byte* in) noexcept
{
    switch (from) {
    case NativeSample::u8:
        // Centres on 128 and then widens: 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
        return static_cast<std::int16_t>((static_cast<int>(read<std::uint8_t>(in)) - 128) * 256);
    case NativeSample::i16:
        return read<std::int16_t>(in);
    case NativeSample::i24:
        // Keeps the upper 16 of the 24 bits; the low byte is dropped, not rounded.
        return static_cast<std::int16_t>(read_i24(in) >> 8);
    case NativeSample::i32:
        return static_cast<std::int16_t>(read<std::int32_t>(in) >> 16);
    case NativeSample::f32:
        // Full scale does not fit on the positive side: 1.0 gives 32768 and is limited to 32767,
        // while -1.0 gives -32768 exactly.
        return static_cast<std::int16_t>(std::clamp(std::lround(read<float>(in) * 32768.0f), -32768L, 32767L));
    }
    return 0;
}

} // namespace

std::optional<NativeFormat> native_format_of(const WAVEFORMATEX& format)
{
    const auto tag = plain_tag_of(format);
    if (!tag || format.nChannels == 0 || format.nSamplesPerSec == 0)
        return std::nullopt;
    std::optional<NativeSample> sample;
    if (*tag == WAVE_FORMAT_IEEE_FLOAT && format.wBitsPerSample == 32)
        sample = NativeSample::f32;
    else if (*tag == WAVE_FORMAT_PCM) {
        switch (format.wBitsPerSample) {
        case 8:
            sample = NativeSample::u8;
            break;
        case 16:
            sample = NativeSample::i16;
            break;
        case 24:
            sample = NativeSample::i24;
            break;
        case 32:
            sample = NativeSample::i32;
            break;
        default:
            break;
        }
    }
    if (!sample)
        return std::nullopt;
    // Stereo i24 must have frames of 3 * 2 = 6 bytes; 24-bit samples padded to four bytes would
    // have 8 and are turned down, since the converters would read them at the wrong places.
    const std::size_t frame_bytes = sample_bytes(*sample) * format.nChannels;
    if (format.nBlockAlign != frame_bytes)
        return std::nullopt;
    return NativeFormat { *sample, format.nChannels, format.nSamplesPerSec, frame_bytes };
}

SampleFormat delivered_format_for(NativeSample sample)
{
    return sample == NativeSample::u8 || sample == NativeSample::i16 ? SampleFormat::i16 : SampleFormat::f32;
}

std::size_t sample_bytes(NativeSample sample)
{
    switch (sample) {
    case NativeSample::u8:
        return 1;
    case NativeSample::i16:
        return 2;
    case NativeSample::i24:
        return 3;
    case NativeSample::i32:
    case NativeSample::f32:
        return 4;
    }
    return 4;
}

float sample_as_float(NativeSample from, const std::byte* in) noexcept
{
    switch (from) {
    case NativeSample::u8:
        // The range is not symmetric: 0 gives -1.0 and 255 gives 127 / 128 = 0.9921875.
        return static_cast<float>(static_cast<int>(read<std::uint8_t>(in)) - 128) / 128.0f;
    case NativeSample::i16:
        return static_cast<float>(read<std::int16_t>(in)) / 32768.0f;
    case NativeSample::i24:
        return static_cast<float>(read_i24(in)) / 8388608.0f;
    case NativeSample::i32:
        // A double holds each 32-bit integer exactly, so the cast to float is the one place that
        // rounds; 2147483647 ends up as 1.0.
        return static_cast<float>(static_cast<double>(read<std::int32_t>(in)) / 2147483648.0);
    case NativeSample::f32:
        return read<float>(in);
    }
    return 0.0f;
}

void convert_samples(
    NativeSample from, const std::byte* in, std::size_t samples, SampleFormat to, std::byte* out) noexcept
{
    // The input advances by the source's sample size and the output by the target's: i24 to f32
    // reads at 0, 3, 6 and writes at 0, 4, 8.
    const std::size_t step = sample_bytes(from);
    if (to == SampleFormat::i16) {
        for (std::size_t i = 0; i < samples; ++i) {
            const std::int16_t value = as_i16(from, in + i * step);
            std::memcpy(out + i * sizeof value, &value, sizeof value);
        }
        return;
    }
    for (std::size_t i = 0; i < samples; ++i) {
        const float value = sample_as_float(from, in + i * step);
        std::memcpy(out + i * sizeof value, &value, sizeof value);
    }
}

} // namespace mirvo
