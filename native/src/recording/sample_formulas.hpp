#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace mirvo {

// The per-sample arithmetic of the meeting file. The tests' step-by-step reference and the
// single pass that builds the file both use these, so that both give the same bytes. Single
// precision unless a formula says otherwise.

// One frame of interleaved samples as one mono sample: summed in order from zero and divided by
// the full channel count, even for a short last frame.
inline float downmixed_frame(const float* frame, std::size_t count, std::uint16_t channels)
{
    float sum = 0.0f;
    for (std::size_t c = 0; c < count; ++c)
        sum += frame[c];
    return sum / static_cast<float>(channels);
}

// How a track changes length and where each output sample falls, in double precision.
// A zero rate gives no time axis to map, so such a track resamples to nothing.
inline double resampling_ratio(std::uint32_t from_rate, std::uint32_t to_rate)
{
    return static_cast<double>(to_rate) / static_cast<double>(from_rate);
}

inline std::size_t resampled_length(std::size_t input_length, std::uint32_t from_rate, std::uint32_t to_rate)
{
    if (from_rate == 0 || to_rate == 0)
        return 0;
    return static_cast<std::size_t>(static_cast<double>(input_length) * resampling_ratio(from_rate, to_rate));
}

struct InterpolationPoint {
    std::size_t index; // the input sample at or before the output sample
    float fraction;
};

// Positions are never negative, so truncation is rounding down; signed conversions are the
// cheap ones.
inline InterpolationPoint interpolation_point(std::size_t output_index, double ratio)
{
    const double position = static_cast<double>(static_cast<std::int64_t>(output_index)) / ratio;
    const auto whole = static_cast<std::int64_t>(position);
    return { static_cast<std::size_t>(whole), static_cast<float>(position - static_cast<double>(whole)) };
}

inline float interpolated(float a, float b, float fraction) { return (b - a) * fraction + a; }

// The two samples mixed, as 16 bits: the reference's pcm16_sample(mixed_sample(mic, system)), in
// a form that a block of samples turns into vector instructions (no select may come before the
// multiplication). The same value for every input: scaling is monotonic and scales -1 and 1
// exactly to -32767 and 32767, so limiting before it is limiting after it to those two, and a
// NaN stays a NaN until it becomes 0.
inline std::int16_t pcm16_of_mix(float mic, float system)
{
    float scaled = (mic + system) * 32767.0f;
    scaled = scaled < -32767.0f ? -32767.0f : scaled;
    scaled = scaled > 32767.0f ? 32767.0f : scaled;
    scaled = std::isnan(scaled) ? 0.0f : scaled;
    return static_cast<std::int16_t>(scaled);
}

} // namespace mirvo
