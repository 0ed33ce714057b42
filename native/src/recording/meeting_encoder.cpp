#include "recording/meeting_encoder.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <new>

#include "recording/sample_formulas.hpp"

namespace mirvo {

namespace {

// What a mix may do beyond the samples its callback brought: enough to drain a backlog within
// a few callbacks (4096 samples are 85 ms at the output rate), little enough to keep each short.
constexpr std::size_t MIX_SLACK = 4096;

// A mix never writes more than half a chunk, so it adds at most one chunk to the file.
std::size_t mix_budget(std::size_t brought) { return std::min(brought + MIX_SLACK, MeetingFile::CHUNK_BYTES / 2); }

constexpr float SILENCE[1024] = {};

} // namespace

template<typename Feed> void MeetingEncoder::Track<Feed>::take(std::span<const float> samples)
{
    std::lock_guard guard(m_queue_lock);
    if (!m_stopped.load())
        m_queue.push(samples);
    m_end += static_cast<std::int64_t>(samples.size());
    taken += samples.size();
}

template<typename Feed> void MeetingEncoder::Track<Feed>::pad_to(std::int64_t index)
{
    std::lock_guard guard(m_queue_lock);
    while (m_end < index) {
        const auto count = std::min<std::int64_t>(index - m_end, std::size(SILENCE));
        if (!m_stopped.load())
            m_queue.push(std::span(SILENCE).first(static_cast<std::size_t>(count)));
        m_end += count;
    }
}

template<typename Feed> std::int64_t MeetingEncoder::Track<Feed>::end()
{
    std::lock_guard guard(m_queue_lock);
    return m_end;
}

template<typename Feed> auto MeetingEncoder::Track<Feed>::waiting() -> Waiting
{
    std::lock_guard guard(m_queue_lock);
    return { m_queue.size(), m_ended };
}

template<typename Feed> void MeetingEncoder::Track<Feed>::pop_padded(std::span<float> into)
{
    std::lock_guard guard(m_queue_lock);
    const auto available = std::min(into.size(), m_queue.size());
    m_queue.pop(into.first(available));
    std::fill(into.begin() + static_cast<std::ptrdiff_t>(available), into.end(), 0.0f);
}

template<typename Feed> void MeetingEncoder::Track<Feed>::mark_ended()
{
    std::lock_guard guard(m_queue_lock);
    m_ended = true;
}

template<typename Feed> void MeetingEncoder::Track<Feed>::clear()
{
    std::lock_guard guard(m_queue_lock);
    m_queue.clear();
}

MeetingEncoder::MeetingEncoder(const AudioClock& clock, std::size_t max_samples)
    : m_clock(clock)
    , m_origin(clock.now())
    , m_max_samples(max_samples)
    , m_file(max_samples)
{
}

std::chrono::nanoseconds MeetingEncoder::elapsed() const noexcept { return m_clock.now() - m_origin; }

template<typename Feed, typename... Arguments> void MeetingEncoder::begin(Track<Feed>& track, Arguments&&... arguments)
{
    std::size_t brought = 0;
    {
        std::lock_guard guard(track.feed_lock);
        if (track.closed)
            return;
        track.taken = 0;
        close_stretch(track);
        brought = track.taken;
        track.feed.emplace(std::forward<Arguments>(arguments)...);
    }
    mix_unless_busy(mix_budget(brought), elapsed());
}

void MeetingEncoder::begin_microphone(SampleFormat format, StreamConfig config) { begin(m_microphone, format, config); }

void MeetingEncoder::add_microphone(std::span<const std::byte> block) noexcept
{
    feed(
        m_microphone, [&](const MicrophoneFeed& feed) { return feed.frames(block); },
        [&](MicrophoneFeed& feed) { feed.add(block, m_microphone); });
}

void MeetingEncoder::end_microphone_stretch() noexcept { end_stretch(m_microphone); }

void MeetingEncoder::end_microphone() noexcept { end(m_microphone); }

void MeetingEncoder::begin_system_sound(std::uint32_t sample_rate) { begin(m_system, sample_rate); }

void MeetingEncoder::add_system_sound(std::span<const std::span<const float>> channels) noexcept
{
    feed(
        m_system, [&](const SystemSoundFeed&) { return SystemSoundFeed::frames(channels); },
        [&](SystemSoundFeed& feed) { feed.add(channels, m_system); });
}

void MeetingEncoder::end_system_sound_stretch() noexcept { end_stretch(m_system); }

void MeetingEncoder::end_system_sound() noexcept { end(m_system); }

MeetingEncoder::WaitingSamples MeetingEncoder::waiting_samples()
{
    return { m_microphone.waiting().samples, m_system.waiting().samples };
}

std::expected<MeetingFile, RecordingFailure> MeetingEncoder::finish()
{
    end_microphone();
    end_system_sound();
    std::lock_guard mixing(m_mix_lock);
    mix(std::numeric_limits<std::size_t>::max(), std::nullopt);
    // Nothing more is taken: the file leaves with the caller.
    m_stopped = true;
    if (m_file.sample_count() < MIN_RECORDING_SAMPLES)
        return std::unexpected(RecordingFailure::too_short);
    m_file.write_header();
    return std::move(m_file);
}

template<typename Feed> bool MeetingEncoder::close_stretch(Track<Feed>& track) noexcept
{
    if (!track.feed || !track.timeline.stretch_open())
        return true;
    track.timeline.close_stretch();
    try {
        track.feed->complete(track);
        return true;
    } catch (const std::bad_alloc&) {
        stop_adding("no memory for the meeting's sound");
        return false;
    }
}

template<typename Feed, typename Frames, typename Work>
void MeetingEncoder::feed(Track<Feed>& track, Frames frames, Work work) noexcept
{
    if (m_stopped.load())
        return;
    // Read first: the block's moment is when it arrived, not when the lock was had.
    const auto now = elapsed();
    std::size_t brought = 0;
    {
        std::lock_guard guard(track.feed_lock);
        if (!track.feed || track.closed)
            return;
        track.taken = 0;
        try {
            const bool was_open = track.timeline.stretch_open();
            if (const auto start = track.timeline.place(now, frames(*track.feed), track.feed->rate())) {
                // Samples went missing before this block: the stretch before it ends there.
                if (was_open)
                    track.feed->complete(track);
                track.pad_to(*start);
            }
            work(*track.feed);
        } catch (const std::bad_alloc&) {
            // The track lost samples it had converted: what follows could no longer line up.
            stop_adding("no memory for the meeting's sound");
            return;
        }
        brought = track.taken;
    }
    mix_unless_busy(mix_budget(brought), now);
}

template<typename Feed> void MeetingEncoder::end_stretch(Track<Feed>& track) noexcept
{
    std::size_t brought = 0;
    {
        std::lock_guard guard(track.feed_lock);
        if (track.closed || !track.feed)
            return;
        track.taken = 0;
        close_stretch(track);
        brought = track.taken;
        // Nothing is taken until another stream begins.
        track.feed.reset();
    }
    mix_unless_busy(mix_budget(brought), elapsed());
}

template<typename Feed> void MeetingEncoder::end(Track<Feed>& track) noexcept
{
    std::size_t brought = 0;
    {
        std::lock_guard guard(track.feed_lock);
        if (track.closed)
            return;
        track.closed = true;
        track.taken = 0;
        if (track.feed) {
            close_stretch(track);
            brought = track.taken;
            track.feed.reset();
        }
    }
    // Only now, with its last samples queued, may the mix count it as silence.
    track.mark_ended();
    mix_unless_busy(mix_budget(brought), std::nullopt);
}

template<typename Feed> void MeetingEncoder::silence_if_behind(Track<Feed>& track, std::int64_t due) noexcept
{
    if (track.end() >= due)
        return;
    // A track whose callback runs right now is not silent; and the mix never waits for one.
    std::unique_lock guard(track.feed_lock, std::try_to_lock);
    if (!guard.owns_lock() || track.closed)
        return;
    // Its stream may still come back: what it then brings is a stretch of its own, at its moment.
    if (!close_stretch(track))
        return;
    try {
        track.pad_to(due);
    } catch (const std::bad_alloc&) {
        stop_adding("no memory for the meeting's sound");
    }
}

void MeetingEncoder::mix_unless_busy(std::size_t budget, std::optional<std::chrono::nanoseconds> now) noexcept
{
    std::unique_lock mixing(m_mix_lock, std::try_to_lock);
    if (mixing.owns_lock())
        mix(budget, now);
}

void MeetingEncoder::mix(std::size_t budget, std::optional<std::chrono::nanoseconds> now) noexcept
{
    if (now && !m_stopped.load()) {
        const auto due = static_cast<std::int64_t>(std::floor(output_position(*now - SILENT_SOURCE_HOLD)));
        silence_if_behind(m_microphone, due);
        silence_if_behind(m_system, due);
    }
    while (budget > 0 && !m_stopped.load()) {
        const auto microphone = m_microphone.waiting();
        const auto system = m_system.waiting();
        std::size_t pairs = 0;
        if (microphone.ended && system.ended)
            pairs = std::max(microphone.samples, system.samples);
        else if (microphone.ended)
            pairs = system.samples;
        else if (system.ended)
            pairs = microphone.samples;
        else
            pairs = std::min(microphone.samples, system.samples);
        if (pairs == 0)
            return;
        if (m_file.sample_count() == m_max_samples) {
            stop_adding("the meeting file is full (the most samples a WAV file holds)");
            return;
        }
        pairs = std::min({ pairs, budget, m_pcm.size(), m_max_samples - m_file.sample_count() });
        const auto mic = std::span(m_microphone_block).first(pairs);
        const auto sys = std::span(m_system_block).first(pairs);
        m_microphone.pop_padded(mic);
        m_system.pop_padded(sys);
        for (std::size_t j = 0; j < pairs; ++j)
            m_pcm[j] = pcm16_of_mix(mic[j], sys[j]);
        if (!m_file.append(std::span(m_pcm).first(pairs))) {
            stop_adding("no memory for the meeting file");
            return;
        }
        budget -= pairs;
    }
}

void MeetingEncoder::stop_adding(const char* reason) noexcept
{
    if (m_stopped.exchange(true))
        return;
    try {
        // One write per line, so that lines from two threads do not interleave.
        std::cerr << std::string(reason) + ": the recording is kept up to here, later sound is left out\n";
    } catch (...) {
        // A diagnostic that cannot be written is lost; the file is kept all the same.
    }
    m_microphone.clear();
    m_system.clear();
}

} // namespace mirvo
