#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/audio_layer.hpp"

namespace mirvo {

// Turns interleaved float frames, as the server delivers them, into the per-channel sequences
// a loopback block is made of. It works through the frames in chunks of fixed size, so that
// the real-time callback never allocates.
class ChannelSplitter {
public:
    static constexpr std::size_t CHUNK_FRAMES = 1024;

    ChannelSplitter(std::uint16_t channels, LoopbackBlockCallback on_block);

    // Whole frames of `channels` native-endian floats; a trailing partial frame is ignored.
    void operator()(std::span<const std::byte> interleaved);

private:
    std::size_t m_channels;
    std::vector<float> m_planes; // channel c's chunk at [c * CHUNK_FRAMES, (c + 1) * CHUNK_FRAMES)
    std::vector<std::span<const float>> m_views;
    LoopbackBlockCallback m_on_block;
};

} // namespace mirvo
