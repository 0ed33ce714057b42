#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace mirvo {

// A block that arrives this much later than the samples before it in its stretch lead it to is
// taken for a stretch in which the source delivered nothing: its samples start a new stretch at
// their own moment, with silence before them. Below it, lateness is the audio layer's jitter and
// buffering (blocks of 10 to 20 ms, a busy machine's scheduling), which must never insert
// silence; the pulse tests show that a steady stream stays well below it.
inline constexpr std::chrono::milliseconds STRETCH_GAP { 200 };

// Where one track's blocks lie on the recording's clock, in samples at the output rate from the
// recording's start. A track is a sequence of stretches: runs of blocks from one stream with
// nothing missing between them, converted from their own rate and channels. A stretch starts
// where its first block's first sample was heard: the block's arrival less its length. Within a
// stretch blocks follow one another by counting samples.
class TrackTimeline {
public:
    // A block of `frames` at `rate` arrived `elapsed` after the recording started. Gives the
    // output index at which it starts a new stretch (possibly before 0, or before the track's
    // end: the caller places it no earlier than that), or none when it continues the open one.
    std::optional<std::int64_t> place(std::chrono::nanoseconds elapsed, double frames, std::uint32_t rate);

    // The open stretch ends (its stream was lost, replaced, or found silent): the next block
    // starts a new one.
    void close_stretch() { m_open = false; }
    bool stretch_open() const { return m_open; }

private:
    bool m_open = false;
    double m_start = 0; // the open stretch's first output index
    double m_length = 0; // its length so far, in output samples
};

// The recording's clock as a position in output samples.
double output_position(std::chrono::nanoseconds elapsed);

} // namespace mirvo
