#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include <windows.h>

#include <mmreg.h>

#include "platform/audio_layer.hpp"

namespace mirvo {

// How one sample of an endpoint's mix format is stored: unsigned 8-bit, signed 16-bit, signed
// 24-bit packed in three bytes, signed 32-bit (which also holds 24 or 20 valid bits, aligned to
// the top), or 32-bit float; little-endian, as Windows runs.
enum class NativeSample { u8, i16, i24, i32, f32 };

// The format a shared-mode stream of an endpoint delivers: its mix format.
struct NativeFormat {
    NativeSample sample = NativeSample::f32;
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::size_t frame_bytes = 0;
};

// The mix format as the layer reads it; none for a format it cannot read (64-bit float, a
// compressed one, a frame that is not its samples side by side).
std::optional<NativeFormat> native_format_of(const WAVEFORMATEX& format);

// How an endpoint's samples reach the recording, which accepts signed 16-bit and 32-bit float
// only, the same way as the Linux layer's: 16-bit and narrower arrive as signed 16-bit (the
// widening loses nothing); float and the deeper integers as 32-bit float (24 bits fit its
// mantissa exactly, and 32-bit microphones carry nothing but noise below that).
SampleFormat delivered_format_for(NativeSample sample);

// Converts `samples` samples from `from` into `to` (i16 or f32) at `out`, which has room for
// them. Unsigned 8-bit becomes signed 16-bit exactly; floats given as 16-bit are rounded and
// limited to its range.
void convert_samples(
    NativeSample from, const std::byte* in, std::size_t samples, SampleFormat to, std::byte* out) noexcept;

// One sample as a float, at `in`: the way a loopback block is made.
float sample_as_float(NativeSample from, const std::byte* in) noexcept;

// Bytes of one sample.
std::size_t sample_bytes(NativeSample sample);

} // namespace mirvo
