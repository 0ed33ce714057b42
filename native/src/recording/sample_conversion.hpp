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

// The same conversions into room the caller gives, a piece of a block at a time.

// Whether microphone blocks in `format` are accepted, and how many samples such a block holds
// (a trailing part of a sample is ignored).
bool is_accepted_format(SampleFormat format);
std::size_t sample_count(SampleFormat format, std::span<const std::byte> block);
// Samples first, first + 1, ... of an accepted block as floats, as many as `into` holds.
void convert_samples(SampleFormat format, std::span<const std::byte> block, std::size_t first, std::span<float> into);

// Frames a loopback block brings: those that all its channels hold.
std::size_t frame_count(std::span<const std::span<const float>> channels);
// Frames first, first + 1, ... of a loopback block of at least one channel, each the plain
// average of its channels, as many as `into` holds.
void average_channels(std::span<const std::span<const float>> channels, std::size_t first, std::span<float> into);

} // namespace mirvo
