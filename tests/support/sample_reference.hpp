#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "recording/sample_formulas.hpp"

namespace mirvo {

// The per-sample arithmetic that only the step-by-step reference needs: the program's single
// pass does the same with the formulas of recording/sample_formulas.hpp.

// Output sample `output_index` of `track` resampled by `ratio`: between the input sample at or
// before its position and the next one; at the end the last sample repeats.
inline float resampled_sample(std::span<const float> track, double ratio, std::size_t output_index)
{
    const auto point = interpolation_point(output_index, ratio);
    const float a = point.index < track.size() ? track[point.index] : 0.0f;
    const float b = point.index + 1 < track.size() ? track[point.index + 1] : a;
    return interpolated(a, b, point.fraction);
}

// A NaN passes both comparisons and stays NaN.
inline float limited_to_unit(float x)
{
    x = x < -1.0f ? -1.0f : x;
    return x > 1.0f ? 1.0f : x;
}

inline float mixed_sample(float mic, float system) { return limited_to_unit(mic + system); }

// Truncated, not rounded: 0.99999 is 32766, and -32768 never occurs.
inline std::int16_t pcm16_sample(float x)
{
    float scaled = limited_to_unit(x) * 32767.0f;
    if (std::isnan(scaled))
        return 0;
    scaled = scaled < -32768.0f ? -32768.0f : scaled;
    scaled = scaled > 32767.0f ? 32767.0f : scaled;
    return static_cast<std::int16_t>(scaled);
}

} // namespace mirvo
