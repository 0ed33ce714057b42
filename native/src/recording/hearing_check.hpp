#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/audio_layer.hpp"

namespace mirvo {

// Something a running recording does not hear. When several hold, the one the user is told is
// the first in this order, except that all_silent takes the place of microphone_silent: a
// silence of both sources that long is also one of the microphone, and the longer silence is the
// more telling (it could never show otherwise).
enum class HearingTrouble {
    system_sound_not_captured, // no output device, or its capture failed or was lost and is not back
    microphone_not_captured, // no usable input device, or its stream failed or was lost and is not back
    microphone_silent, // the captured microphone gave digital silence alone for MICROPHONE_SILENCE_LIMIT
    all_silent, // neither source gave anything but digital silence for ALL_SILENCE_LIMIT
};

// A muted microphone delivers digital silence; a live one, even in a quiet room, never does for
// long.
inline constexpr std::chrono::seconds MICROPHONE_SILENCE_LIMIT { 10 };
// A meeting in which nobody speaks and nothing plays for this long has most likely ended.
inline constexpr std::chrono::minutes ALL_SILENCE_LIMIT { 30 };

// What one recording's sources deliver, as far as the user must know: whether each is captured,
// and since when each has been digitally silent, on the recording's clock. Written by the capture
// threads and the layer's callbacks, read by whoever asks; atomics alone, so that a callback
// never waits, allocates or writes anything else.
class HearingCheck {
public:
    enum class Source { microphone, system_sound };

    // The recording starts now on `clock`, which must outlive it.
    explicit HearingCheck(const AudioClock& clock) noexcept;

    HearingCheck(const HearingCheck&) = delete;
    HearingCheck& operator=(const HearingCheck&) = delete;

    // The source's stream is about to start: it counts as captured, and as silent from now on
    // until it brings sound.
    void captured(Source source) noexcept;
    // The source has no stream: no device to use, it could not be opened or started, or it was
    // lost.
    void not_captured(Source source) noexcept;
    // A block with sound arrived (one that is not all digital silence).
    void heard(Source source) noexcept;
    // A block as it arrives, noted as heard when it is not all digital silence.
    void listen_to_microphone(SampleFormat format, std::span<const std::byte> block) noexcept;
    void listen_to_system_sound(std::span<const std::span<const float>> channels) noexcept;

    // The trouble the user is told of now (see HearingTrouble), or none. Before a source's first
    // try it counts as neither captured nor failed.
    std::optional<HearingTrouble> trouble() const noexcept;

private:
    enum class Capture : std::uint8_t { not_tried, captured, not_captured };

    struct SourceState {
        std::atomic<Capture> capture { Capture::not_tried };
        // On the clock, in nanoseconds: when its stream last started, and when it last had sound.
        std::atomic<std::int64_t> captured_at { 0 };
        std::atomic<std::int64_t> heard_at { 0 };
    };

    SourceState& state_of(Source source) noexcept
    {
        return source == Source::microphone ? m_microphone : m_system_sound;
    }
    std::int64_t now() const noexcept { return m_clock.now().count(); }

    const AudioClock& m_clock;
    SourceState m_microphone;
    SourceState m_system_sound;
};

} // namespace mirvo
