#include "recording/rate_converter.hpp"

#include <algorithm>

#include "recording/sample_formulas.hpp"
#include "recording/wav_format.hpp"

namespace mirvo {

namespace {

// After a piece the window keeps the inputs from the next output's first neighbour on: at most
// one input per output step (from_rate / OUTPUT_SAMPLE_RATE) and two more; a little slack
// covers rounding.
std::size_t window_room(std::uint32_t from_rate)
{
    return RateConverter::MAX_PIECE + from_rate / OUTPUT_SAMPLE_RATE + 4;
}

} // namespace

RateConverter::RateConverter(std::uint32_t from_rate)
    : m_from_rate(from_rate)
    , m_way(from_rate == OUTPUT_SAMPLE_RATE ? Way::unchanged
              : from_rate == 0              ? Way::dropped
                                            : Way::interpolated)
    , m_ratio(resampling_ratio(from_rate, OUTPUT_SAMPLE_RATE))
{
    if (m_way != Way::dropped)
        m_window.reserve(window_room(from_rate));
}

void RateConverter::add(std::span<const float> samples)
{
    if (m_way == Way::dropped)
        return;
    drop_samples_no_longer_needed();
    m_window.insert(m_window.end(), samples.begin(), samples.end());
    m_length += samples.size();
}

void RateConverter::complete() { m_complete = true; }

void RateConverter::restart()
{
    m_window.clear();
    m_base = 0;
    m_length = 0;
    m_next = 0;
    m_complete = false;
}

std::size_t RateConverter::produce(std::span<float> output)
{
    std::size_t made = 0;
    if (m_way == Way::unchanged) {
        made = std::min(output.size(), m_length - m_next);
        std::copy_n(m_window.begin() + static_cast<std::ptrdiff_t>(m_next - m_base), made, output.begin());
        m_next += made;
        return made;
    }
    if (m_way == Way::dropped)
        return 0;

    // An output index below the length so far is below the final length too; before the end
    // both neighbours must also be in, or the sample might yet change.
    const auto known = resampled_length(m_length, m_from_rate, OUTPUT_SAMPLE_RATE);
    while (made < output.size() && m_next < known) {
        const auto point = interpolation_point(m_next, m_ratio);
        const auto k = point.index;
        if (!m_complete && k + 1 >= m_length)
            break;
        const float a = k < m_length ? m_window[k - m_base] : 0.0f;
        const float b = k + 1 < m_length ? m_window[k + 1 - m_base] : a;
        output[made++] = interpolated(a, b, point.fraction);
        ++m_next;
    }
    return made;
}

void RateConverter::drop_samples_no_longer_needed()
{
    const auto first_needed
        = m_way == Way::unchanged ? m_next : std::min(interpolation_point(m_next, m_ratio).index, m_length);
    if (first_needed <= m_base)
        return;
    m_window.erase(m_window.begin(), m_window.begin() + static_cast<std::ptrdiff_t>(first_needed - m_base));
    m_base = first_needed;
}

} // namespace mirvo
