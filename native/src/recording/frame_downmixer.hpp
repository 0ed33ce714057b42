#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace mirvo {

// downmix_to_mono, one piece of the interleaved samples at a time. A frame split between two
// pieces waits for its rest; a short last frame is known only when the track ends.
class FrameDownmixer {
public:
    // Allocates the room for one frame; throws std::bad_alloc.
    explicit FrameDownmixer(std::uint16_t channels);

    // Writes the mono samples of the frames that `samples` completes into `mono`, which must have
    // room for samples.size() of them, and gives how many.
    std::size_t add(std::span<const float> samples, std::span<float> mono);
    // The track has ended: writes the short last frame's sample, if there is one; gives 0 or 1.
    std::size_t complete(std::span<float> mono);

private:
    std::uint16_t m_channels;
    std::vector<float> m_partial; // the samples of a frame not yet complete
};

} // namespace mirvo
