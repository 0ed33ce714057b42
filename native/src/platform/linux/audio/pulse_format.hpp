#pragma once

#include <optional>

#include <pulse/sample.h>

#include "platform/audio_layer.hpp"

namespace mirvo {

// How the server's sample formats reach the recording, which accepts signed 16-bit and 32-bit
// float only. The server converts on the way, so no source is refused for its format:
// - 16-bit and narrower (s16, u8, A-law, µ-law) arrive as signed 16-bit: the widening and the
//   A-/µ-law decoding lose nothing;
// - float32 and the deeper integers (s24, s24-in-32, s32) arrive as 32-bit float: 24 bits fit
//   its mantissa exactly, and 32-bit microphones carry nothing but noise below that.
// Either byte order maps the same way; the stream always asks for the machine's own.
std::optional<SampleFormat> accepted_format_for(pa_sample_format_t native);

// The format to ask the server for when the recording wants `format`; none for formats the
// server cannot deliver (it has no unsigned 16-bit).
std::optional<pa_sample_format_t> pulse_format_for(SampleFormat format);

} // namespace mirvo
