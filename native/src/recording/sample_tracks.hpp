#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "recording/sample_formulas.hpp"

namespace mirvo {

// Mono tracks at the output rate, read a block at a time from the captured samples where they
// lie, so that the meeting file is built without a float copy of any track. Each gives exactly
// the samples of the matching step function, and silence past its end. A block is small enough
// to stay in the processor's cache, and fixed in size so that its loops are vectorised.
inline constexpr std::size_t TRACK_BLOCK = 1024;
using TrackBlock = std::array<float, TRACK_BLOCK>;

// A track at the output rate already.
class PlainTrack {
public:
    explicit PlainTrack(std::span<const float> samples)
        : m_samples(samples)
    {
    }

    std::size_t size() const { return m_samples.size(); }

    // Samples first, first + 1, ... into the whole block.
    void read(std::size_t first, TrackBlock& block) const
    {
        const auto available = first < m_samples.size() ? std::min(TRACK_BLOCK, m_samples.size() - first) : 0;
        if (available > 0)
            std::copy_n(m_samples.data() + first, available, block.begin());
        std::fill(block.begin() + available, block.end(), 0.0f);
    }

private:
    std::span<const float> m_samples;
};

// A track read at another rate, as resample_linear gives it.
class ResampledTrack {
public:
    ResampledTrack(std::span<const float> samples, std::uint32_t from_rate, std::uint32_t to_rate)
        : m_samples(samples)
        , m_ratio(resampling_ratio(from_rate, to_rate))
        , m_size(resampled_length(samples.size(), from_rate, to_rate))
        // Every position read, even past the end of the last block, must stay below 2^31.
        , m_positions_fit_32_bits(static_cast<double>(m_size + TRACK_BLOCK) / m_ratio < 2147483646.0)
    {
    }

    std::size_t size() const { return m_size; }

    void read(std::size_t first, TrackBlock& block) const
    {
        const auto available = first < m_size ? std::min(TRACK_BLOCK, m_size - first) : 0;
        // Positions below 2^31 allow the 32-bit conversions that the vector unit has; a track
        // that long (12 hours and more) takes the sample-by-sample way.
        if (available > 0 && m_positions_fit_32_bits) {
            read_short_track(first, available, block);
        } else {
            for (std::size_t j = 0; j < available; ++j)
                block[j] = resampled_sample(m_samples, m_ratio, first + j);
        }
        std::fill(block.begin() + available, block.end(), 0.0f);
    }

private:
    // The same arithmetic as interpolation_point: first + j is exact in a double, and truncating
    // a position below 2^31 to 32 bits is rounding it down.
    void read_short_track(std::size_t first, std::size_t available, TrackBlock& block) const
    {
        std::array<std::int32_t, TRACK_BLOCK> index;
        std::array<float, TRACK_BLOCK> fraction;
        const double base = static_cast<double>(static_cast<std::int64_t>(first));
        for (std::size_t j = 0; j < TRACK_BLOCK; ++j) {
            const double position = (base + static_cast<double>(static_cast<std::int32_t>(j))) / m_ratio;
            const auto whole = static_cast<std::int32_t>(position);
            index[j] = whole;
            fraction[j] = static_cast<float>(position - static_cast<double>(whole));
        }
        // Positions only grow, so the samples whose two neighbours both exist come first and
        // need no bounds check.
        const auto length = m_samples.size();
        std::size_t inside = available;
        while (inside > 0 && static_cast<std::size_t>(index[inside - 1]) + 1 >= length)
            --inside;
        for (std::size_t j = 0; j < inside; ++j) {
            const auto k = static_cast<std::size_t>(index[j]);
            block[j] = interpolated(m_samples[k], m_samples[k + 1], fraction[j]);
        }
        for (std::size_t j = inside; j < available; ++j) {
            const auto k = static_cast<std::size_t>(index[j]);
            const float a = k < length ? m_samples[k] : 0.0f;
            const float b = k + 1 < length ? m_samples[k + 1] : a;
            block[j] = interpolated(a, b, fraction[j]);
        }
    }

    std::span<const float> m_samples;
    double m_ratio;
    std::size_t m_size;
    bool m_positions_fit_32_bits;
};

} // namespace mirvo
