#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>

namespace mirvo::testing {

// Share of a window's power that lies at `frequency` (Goertzel): about 1 for a pure tone at
// that frequency, about 0 when the tone is elsewhere. The rate must be the samples' true rate
// for the tone to be found where it was played.
inline double tone_share(std::span<const float> window, double frequency, double sample_rate)
{
    const double omega = 2.0 * std::numbers::pi * frequency / sample_rate;
    const double coefficient = 2.0 * std::cos(omega);
    double previous = 0.0, before_previous = 0.0, energy = 0.0;
    for (float sample : window) {
        const double current = sample + coefficient * previous - before_previous;
        before_previous = previous;
        previous = current;
        energy += double(sample) * sample;
    }
    const double power
        = previous * previous + before_previous * before_previous - coefficient * previous * before_previous;
    if (energy == 0.0)
        return 0.0;
    return 2.0 * power / (double(window.size()) * energy);
}

} // namespace mirvo::testing
