#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "platform/audio_layer.hpp"
#include "recording/sample_buffer.hpp"

namespace mirvo {

// The capture callbacks' work, run on the audio layer's real-time threads: take the buffer
// lock, convert and append one block, release. Nothing is allocated but the buffer's growth;
// a block that finds no memory to grow into is dropped and what was collected stays.

// Microphone blocks of whole interleaved frames in native byte order, stored as floats:
// signed 16-bit as value / 32768, unsigned 16-bit as (value - 32768) / 32768, float as it is.
void append_signed16(SampleBuffer& buffer, std::span<const std::byte> block);
void append_unsigned16(SampleBuffer& buffer, std::span<const std::byte> block);
void append_float32(SampleBuffer& buffer, std::span<const std::byte> block);

// The microphone's data callback for a device format, or none for a format that is not
// accepted (only i16, u16 and f32 are).
std::optional<InputDataCallback> microphone_callback_for(SampleFormat format, SharedSampleBuffer buffer);

// One loopback block brought to mono: per frame the plain average of every channel, over the
// frames that all channels hold. No channels: nothing, and no lock is taken.
void append_channel_average(SampleBuffer& buffer, std::span<const std::span<const float>> channels);

} // namespace mirvo
