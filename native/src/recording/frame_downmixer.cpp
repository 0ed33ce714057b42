/*
 * Turns interleaved samples that arrive in pieces cut anywhere into one mono sample per frame.
 * Each add finishes the frame held over in m_partial, converts the whole frames straight from the
 * input, and holds back the remainder for the next call or for complete.
 */
#include "recording/frame_downmixer.hpp"

#include <algorithm>

#include "recording/sample_formulas.hpp"

namespace mirvo {

namespace {

// A channel count known to the compiler, for the common cases.
template<std::uint16_t Channels> std::size_t downmix_frames(const float* samples, std::size_t frames, float* mono)
{
    for (std::size_t k = 0; k < frames; ++k)
        mono[k] = downmixed_frame(samples + k * Channels, Channels, Channels);
    return frames;
}

} // namespace

FrameDownmixer::FrameDownmixer(std::uint16_t channels)
    : m_channels(channels)
{
    m_partial.reserve(channels);
}

std::size_t FrameDownmixer::add(std::span<const float> samples, std::span<float> mono)
{
    // Mono needs no frames put together; a count of 0 also leaves here, before the division below.
    if (m_channels <= 1) {
        std::ranges::copy(samples, mono.begin());
        return samples.size();
    }
    std::size_t made = 0;
    if (!m_partial.empty()) {
        // Stereo with 1 sample held and 5 new: one completes the held frame, four make two more,
        // and 3 is returned.
        const auto missing = std::min<std::size_t>(m_channels - m_partial.size(), samples.size());
        m_partial.insert(m_partial.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(missing));
        samples = samples.subspan(missing);
        if (m_partial.size() < m_channels)
            return 0;
        mono[made++] = downmixed_frame(m_partial.data(), m_channels, m_channels);
        m_partial.clear();
    }
    const std::size_t frames = samples.size() / m_channels;
    float* target = mono.data() + made;
    switch (m_channels) {
    case 2:
        made += downmix_frames<2>(samples.data(), frames, target);
        break;
    default:
        for (std::size_t k = 0; k < frames; ++k)
            target[k] = downmixed_frame(samples.data() + k * m_channels, m_channels, m_channels);
        made += frames;
    }
    const auto rest = samples.subspan(frames * m_channels);
    // The rest is shorter than a frame, so it fits the room reserved by the constructor and
    // allocates nothing.
    m_partial.assign(rest.begin(), rest.end());
    return made;
}

std::size_t FrameDownmixer::complete(std::span<float> mono)
{
    if (m_partial.empty())
        return 0;
    mono[0] = downmixed_frame(m_partial.data(), m_partial.size(), m_channels);
    m_partial.clear();
    return 1;
}

} // namespace mirvo
