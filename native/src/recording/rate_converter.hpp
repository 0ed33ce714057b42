#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace mirvo {

// resample_linear to OUTPUT_SAMPLE_RATE, one piece of the track at a time: each output sample
// is given as soon as no later input can change it, with the very formulas of the whole-track
// function. Only the last samples wait for the track's end: where the track ends decides how
// many there are and which of them repeat the last input. Between pieces it keeps just the few
// input samples that outputs still to come interpolate between.
class RateConverter {
public:
    // The most samples one `add` takes.
    static constexpr std::size_t MAX_PIECE = 1024;

    // Allocates the room it keeps between pieces; throws std::bad_alloc.
    explicit RateConverter(std::uint32_t from_rate);

    // The next samples of the track, at most MAX_PIECE, once `produce` has given all it had.
    void add(std::span<const float> samples);
    // The track has ended: its last samples become known.
    void complete();
    // Once `produce` has given all a completed track had: the converter takes a new track from
    // its first sample, in the room it already has.
    void restart();
    // Writes the next known output samples into `output` and gives how many; 0 when no more are
    // known for now.
    std::size_t produce(std::span<float> output);

private:
    enum class Way {
        unchanged, // already at the output rate
        interpolated,
        dropped, // a rate of 0 gives no time axis: no output at all
    };

    void drop_samples_no_longer_needed();

    std::uint32_t m_from_rate;
    Way m_way;
    double m_ratio;
    std::vector<float> m_window; // input samples m_base, m_base + 1, ... up to the last one added
    std::size_t m_base = 0;
    std::size_t m_length = 0; // input samples added so far
    std::size_t m_next = 0; // the next output sample
    bool m_complete = false;
};

} // namespace mirvo
