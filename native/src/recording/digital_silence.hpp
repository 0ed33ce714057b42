#pragma once

#include <cstddef>
#include <span>

#include "platform/audio_layer.hpp"

namespace mirvo {

// Whether a block holds digital silence alone: every sample's magnitude at or below one step of
// 16 bits (1/32768 of full scale), which is what a muted input delivers; anything a real
// microphone or a playing output hears lies above it. Run in the capture callbacks: one pass
// that stops at the first piece with sound, nothing allocated. An empty block is silence.

// A microphone block in an accepted format (is_accepted_format).
bool is_digital_silence(SampleFormat format, std::span<const std::byte> block) noexcept;
// A loopback block: only the frames that every channel holds count, as they do in the recording.
bool is_digital_silence(std::span<const std::span<const float>> channels) noexcept;

} // namespace mirvo
