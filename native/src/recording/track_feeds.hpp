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
// converted to float, brought to mono and resampled, as the step-by-step chain does with the
// whole track. One block at a time, in order; the work is done in pieces of fixed size, so
// nothing is allocated whatever a block's size.
class MicrophoneFeed {
public:
    // `format` must be one that is accepted. Throws std::bad_alloc.
    MicrophoneFeed(SampleFormat format, StreamConfig config);

    void add(std::span<const std::byte> block, TrackOutput& output);
    // The track has ended: its last samples go out.
    void complete(TrackOutput& output);

private:
    void pass_on(std::span<const float> mono, TrackOutput& output);

    SampleFormat m_format;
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

    void add(std::span<const std::span<const float>> channels, TrackOutput& output);
    void complete(TrackOutput& output);

private:
    RateConverter m_rate;
    std::array<float, RateConverter::MAX_PIECE> m_mono;
    std::array<float, RateConverter::MAX_PIECE> m_resampled;
};

} // namespace mirvo
