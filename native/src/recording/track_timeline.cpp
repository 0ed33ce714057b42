#include "recording/track_timeline.hpp"

#include <cmath>

#include "recording/wav_format.hpp"

namespace mirvo {

namespace {

constexpr double GAP_SAMPLES = OUTPUT_SAMPLE_RATE * std::chrono::duration<double>(STRETCH_GAP).count();

} // namespace

double output_position(std::chrono::nanoseconds elapsed)
{
    return std::chrono::duration<double>(elapsed).count() * OUTPUT_SAMPLE_RATE;
}

std::optional<std::int64_t> TrackTimeline::place(std::chrono::nanoseconds elapsed, double frames, std::uint32_t rate)
{
    // A stream without a rate has no time axis: its blocks take no time (and the converter gives
    // nothing of them).
    const double length = rate == 0 ? 0.0 : frames * OUTPUT_SAMPLE_RATE / rate;
    const double start = output_position(elapsed) - length;
    if (m_open && start - (m_start + m_length) <= GAP_SAMPLES) {
        m_length += length;
        return std::nullopt;
    }
    m_open = true;
    m_start = std::round(start);
    m_length = length;
    return static_cast<std::int64_t>(m_start);
}

} // namespace mirvo
