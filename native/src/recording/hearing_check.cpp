/*
 * Works out from a few time stamps what a running recording fails to hear. The capture side stamps
 * when a stream starts and when sound arrives, and trouble compares those stamps with the present
 * each time it is asked. No verdict is stored, so a silence trouble ends by itself with the next
 * sound.
 */
#include "recording/hearing_check.hpp"

#include <algorithm>

#include "recording/digital_silence.hpp"

namespace mirvo {

namespace {

constexpr std::int64_t nanoseconds_of(std::chrono::nanoseconds time) { return time.count(); }

} // namespace

HearingCheck::HearingCheck(const AudioClock& clock) noexcept
    : m_clock(clock)
{
    // Both sources count as silent from the recording's start until they bring sound.
    const auto start = now();
    for (auto* state : { &m_microphone, &m_system_sound }) {
        state->captured_at.store(start, std::memory_order_relaxed);
        state->heard_at.store(start, std::memory_order_relaxed);
    }
}

void HearingCheck::captured(Source source) noexcept
{
    auto& state = state_of(source);
    state.captured_at.store(now(), std::memory_order_relaxed);
    // Stored after the start time and with release: whoever acquires this state also sees that
    // start, and does not count silence from an older one.
    state.capture.store(Capture::captured, std::memory_order_release);
}

void HearingCheck::not_captured(Source source) noexcept
{
    state_of(source).capture.store(Capture::not_captured, std::memory_order_release);
}

void HearingCheck::heard(Source source) noexcept { state_of(source).heard_at.store(now(), std::memory_order_relaxed); }

void HearingCheck::listen_to_microphone(SampleFormat format, std::span<const std::byte> block) noexcept
{
    if (!is_digital_silence(format, block))
        heard(Source::microphone);
}

void HearingCheck::listen_to_system_sound(std::span<const std::span<const float>> channels) noexcept
{
    if (!is_digital_silence(channels))
        heard(Source::system_sound);
}

std::optional<HearingTrouble> HearingCheck::trouble() const noexcept
{
    const auto system_capture = m_system_sound.capture.load(std::memory_order_acquire);
    const auto microphone_capture = m_microphone.capture.load(std::memory_order_acquire);
    // Missing capture is answered before any silence, so the time tests below run only when
    // neither source has failed.
    if (system_capture == Capture::not_captured)
        return HearingTrouble::system_sound_not_captured;
    if (microphone_capture == Capture::not_captured)
        return HearingTrouble::microphone_not_captured;

    // Read before the stamps: a sound that arrives in between gives a negative difference, which
    // is simply below the limit.
    const auto at = now();
    const auto microphone_heard = m_microphone.heard_at.load(std::memory_order_relaxed);
    const auto anything_heard = std::max(microphone_heard, m_system_sound.heard_at.load(std::memory_order_relaxed));
    if (at - anything_heard >= nanoseconds_of(ALL_SILENCE_LIMIT))
        return HearingTrouble::all_silent;
    if (microphone_capture == Capture::captured) {
        // Silence counts from the later of stream start and last sound: heard at 55 s and
        // restarted at 60 s, the microphone is reported at 70 s, not 65 s.
        const auto quiet_since = std::max(m_microphone.captured_at.load(std::memory_order_relaxed), microphone_heard);
        if (at - quiet_since >= nanoseconds_of(MICROPHONE_SILENCE_LIMIT))
            return HearingTrouble::microphone_silent;
    }
    return std::nullopt;
}

} // namespace mirvo
