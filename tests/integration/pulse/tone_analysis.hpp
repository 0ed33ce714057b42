#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <optional>
#include <span>
#include <vector>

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

// Upward zero crossings per second: the frequency of a clean tone, counted in samples.
inline double crossing_frequency(std::span<const float> window, double sample_rate)
{
    std::size_t crossings = 0;
    for (std::size_t i = 1; i < window.size(); ++i)
        crossings += window[i - 1] < 0.0f && window[i] >= 0.0f;
    return double(crossings) * sample_rate / double(window.size());
}

// The samples of one channel of interleaved frames.
inline std::vector<float> channel_of(std::span<const float> interleaved, std::size_t channels, std::size_t channel)
{
    std::vector<float> samples;
    for (std::size_t i = channel; i < interleaved.size(); i += channels)
        samples.push_back(interleaved[i]);
    return samples;
}

// `length` samples from where the sound starts (past its first 50 ms), if there are that many.
inline std::optional<std::span<const float>> window_after_onset(
    std::span<const float> samples, std::size_t length, double sample_rate)
{
    std::size_t onset = 0;
    while (onset < samples.size() && std::fabs(samples[onset]) < 0.1f)
        ++onset;
    const std::size_t start = onset + static_cast<std::size_t>(sample_rate * 0.05);
    if (start + length > samples.size())
        return std::nullopt;
    return samples.subspan(start, length);
}

} // namespace mirvo::testing
