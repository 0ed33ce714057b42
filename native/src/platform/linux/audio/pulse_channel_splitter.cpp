/*
 * Sorts interleaved float frames into one plane per channel and passes them on chunk by chunk. The
 * planes are reused for each chunk, so the views given to m_on_block show that chunk only until
 * the callback returns.
 */
#include "platform/linux/audio/pulse_channel_splitter.hpp"

#include <algorithm>
#include <cstring>

namespace mirvo {

ChannelSplitter::ChannelSplitter(std::uint16_t channels, LoopbackBlockCallback on_block)
    : m_channels(channels)
    , m_planes(m_channels * CHUNK_FRAMES)
    , m_views(m_channels)
    , m_on_block(std::move(on_block))
{
}

void ChannelSplitter::operator()(std::span<const std::byte> interleaved)
{
    // Without channels frame_bytes would be 0 and the division below undefined.
    if (m_channels == 0)
        return;
    const std::size_t frame_bytes = m_channels * sizeof(float);
    const std::size_t frames = interleaved.size() / frame_bytes;
    // For example, 2500 frames go out as blocks of 1024, 1024 and 452.
    for (std::size_t first = 0; first < frames; first += CHUNK_FRAMES) {
        const std::size_t count = std::min(CHUNK_FRAMES, frames - first);
        const std::byte* source = interleaved.data() + first * frame_bytes;
        for (std::size_t channel = 0; channel < m_channels; ++channel) {
            float* plane = m_planes.data() + channel * CHUNK_FRAMES;
            // The server's bytes carry no alignment promise; memcpy reads them safely.
            for (std::size_t frame = 0; frame < count; ++frame)
                std::memcpy(plane + frame, source + frame * frame_bytes + channel * sizeof(float), sizeof(float));
            m_views[channel] = std::span<const float>(plane, count);
        }
        m_on_block(m_views);
    }
}

} // namespace mirvo
