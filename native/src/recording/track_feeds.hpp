#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/audio_layer.hpp"
#include "recording/frame_downmixer.hpp"
#include "recording/rate_converter.hpp"

namespace mirvo {

// Where a track's samples at the output rate go, in order, as soon as they are final.
class TrackOutput {
public:
    virtual void take(std::span<const float> samples) = 0;

protected:
    ~TrackOutput() = default;
};

// The microphone's way from the blocks its callback gets to samples at the output rate:
// converted to float, brought to mono and resampled, as the step-by-step chain does with a
// whole stretch of the track. One block at a time, in order; the work is done in pieces of fixed size, so
// nothing is allocated whatever a block's size.
class MicrophoneFeed {
public:
    // `format` must be one that is accepted. Throws std::bad_alloc.
    MicrophoneFeed(SampleFormat format, StreamConfig config);

    // How much time a block holds: its frames (a partial one counts for its share) at a rate.
    double frames(std::span<const std::byte> block) const;
    std::uint32_t rate() const { return m_sample_rate; }

    void add(std::span<const std::byte> block, TrackOutput& output);
    // The stretch has ended: its last samples go out, and the next block begins a new stretch,
    // converted as if it were a track of its own.
    void complete(TrackOutput& output);

private:
    void pass_on(std::span<const float> mono, TrackOutput& output);

    SampleFormat m_format;
    std::uint16_t m_channels;
    std::uint32_t m_sample_rate;
    FrameDownmixer m_downmixer;
    RateConverter m_rate;
    std::array<float, RateConverter::MAX_PIECE> m_converted;
    std::array<float, RateConverter::MAX_PIECE> m_mono;
    std::array<float, RateConverter::MAX_PIECE> m_resampled;
};

// The system sound's way: each block's channels averaged to mono, then resampled from the
// output device's rate.
class SystemSoundFeed {
public:
    // Throws std::bad_alloc.
    explicit SystemSoundFeed(std::uint32_t sample_rate);

    static double frames(std::span<const std::span<const float>> channels);
    std::uint32_t rate() const { return m_sample_rate; }

    void add(std::span<const std::span<const float>> channels, TrackOutput& output);
    // As MicrophoneFeed::complete.
    void complete(TrackOutput& output);

private:
    std::uint32_t m_sample_rate;
    RateConverter m_rate;
    std::array<float, RateConverter::MAX_PIECE> m_mono;
    std::array<float, RateConverter::MAX_PIECE> m_resampled;
};

} // namespace mirvo
