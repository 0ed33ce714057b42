#pragma once

#include <cstddef>
#include <span>

#include "platform/audio_layer.hpp"

namespace mirvo {

// The capture callbacks' conversions, run on the audio layer's real-time threads into room the
// caller gives, a piece of a block at a time: nothing is allocated.

// Microphone blocks hold whole interleaved frames in native byte order. Accepted formats are
// stored as floats: signed 16-bit as value / 32768, unsigned 16-bit as (value - 32768) / 32768,
// float as it is.
bool is_accepted_format(SampleFormat format);
// How many samples a block in an accepted format holds (a trailing part of a sample is ignored).
std::size_t sample_count(SampleFormat format, std::span<const std::byte> block);
// Samples first, first + 1, ... of the block as floats, as many as `into` holds.
void convert_samples(SampleFormat format, std::span<const std::byte> block, std::size_t first, std::span<float> into);

// A loopback block brings the frames that all its channels hold; none without channels.
std::size_t frame_count(std::span<const std::span<const float>> channels);
// Frames first, first + 1, ... of a loopback block of at least one channel brought to mono, as
// many as `into` holds: per frame the plain average of every channel.
void average_channels(std::span<const std::span<const float>> channels, std::size_t first, std::span<float> into);

} // namespace mirvo
