#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "recording/sample_formulas.hpp"

namespace mirvo {

// Tracks read one sample at a time, computed from the captured samples when read, so that the
// meeting file is built without a float copy of any track. Each gives exactly the samples of
// the matching step function (downmix_to_mono, resample_linear).

// A mono track read in place.
class PlainTrack {
public:
    explicit PlainTrack(std::span<const float> samples)
        : m_samples(samples)
    {
    }

    std::size_t size() const { return m_samples.size(); }
    float at(std::size_t index) const { return m_samples[index]; }

private:
    std::span<const float> m_samples;
};

// Interleaved frames read as mono; each frame is averaged when it is read.
class DownmixedTrack {
public:
    DownmixedTrack(std::span<const float> samples, std::uint16_t channels)
        : m_samples(samples)
        , m_channels(channels)
    {
    }

    std::size_t size() const { return (m_samples.size() + m_channels - 1) / m_channels; }

    float at(std::size_t index) const
    {
        const auto start = index * m_channels;
        const auto count = std::min<std::size_t>(m_channels, m_samples.size() - start);
        return downmixed_frame(m_samples.data() + start, count, m_channels);
    }

private:
    std::span<const float> m_samples;
    std::uint16_t m_channels;
};

// A track read at another rate. Read in increasing order, every source sample is read about
// once: the two samples around the last position are kept.
template<typename Source> class ResampledTrack {
public:
    ResampledTrack(Source source, std::uint32_t from_rate, std::uint32_t to_rate)
        : m_source(source)
        , m_ratio(resampling_ratio(from_rate, to_rate))
        , m_size(resampled_length(source.size(), from_rate, to_rate))
    {
        load(0);
    }

    std::size_t size() const { return m_size; }

    float at(std::size_t index)
    {
        const auto point = interpolation_point(index, m_ratio);
        if (point.index != m_index)
            load(point.index);
        return interpolated(m_a, m_b, point.fraction);
    }

private:
    // a is the sample at `index` or silence past the end; b the one after it, or a again.
    void load(std::size_t index)
    {
        const auto length = m_source.size();
        const float a = index < length ? (index == m_index + 1 ? m_b : m_source.at(index)) : 0.0f;
        m_b = index + 1 < length ? m_source.at(index + 1) : a;
        m_a = a;
        m_index = index;
    }

    Source m_source;
    double m_ratio;
    std::size_t m_size;
    std::size_t m_index = 0;
    float m_a = 0.0f;
    float m_b = 0.0f;
};

} // namespace mirvo
