#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "platform/audio_layer.hpp"
#include "recording/meeting_file.hpp"
#include "recording/recording_failure.hpp"
#include "recording/sample_queue.hpp"
#include "recording/track_feeds.hpp"
#include "recording/track_timeline.hpp"
#include "recording/wav_format.hpp"

namespace mirvo {

// Half a second at OUTPUT_SAMPLE_RATE: the least a meeting file must hold.
inline constexpr std::size_t MIN_RECORDING_SAMPLES = 24000;

// How far a source that delivers nothing may fall behind the recording's clock before it counts
// as silence up to there, so that the other track's samples stop waiting for it in memory.
inline constexpr std::chrono::seconds SILENT_SOURCE_HOLD { 1 };

// Builds the meeting file while the meeting is recorded, from the blocks the two capture
// callbacks deliver. Each block is brought to mono at the output rate as it comes, mixed with
// the other track's samples of the same indexes and written as 16-bit samples; finish() is left
// with the tracks' last samples, the header and the length check. The bytes are those of the
// step-by-step chain (downmix_to_mono, resample_linear, mix_tracks, encode_wav16) on the whole
// tracks, whatever the blocks' sizes and the order in which the two callbacks run.
//
// Time: each track keeps its place on the recording's clock, read where each block arrives and
// counted from the encoder's making (the start of the recording). A track is made of stretches
// (TrackTimeline): a stream's blocks with nothing missing between them, each stretch converted
// from its own rate and channels as a whole track would be, and placed where its first sample
// was heard, with silence before it: a source that starts late, stalls, or whose stream is
// replaced by another (a new begin_…) stays in step with the other track. Fed without a gap
// (blocks no later than their samples' moment, as a clock that stands still always finds
// them), each track is one stretch from index 0 and the file is that of the step-by-step chain.
//
// Where one track is ahead, its samples wait in its queue until the other track reaches them
// or ends; a track that has ended counts as silence from there on, and so does a track that has
// delivered nothing for SILENT_SOURCE_HOLD of the clock (up to that much behind it). At
// `max_samples` the file takes no more: one line goes to standard error and the meeting is kept
// up to there.
//
// Threads: each track's blocks come from one callback at a time (its own lock serialises them).
// A callback converts its block under that lock, which nothing else takes while the recording
// runs, and puts the samples in its queue under the queue's lock, held for one piece at a time.
// It then mixes what both queues allow, if no other thread is mixing at that moment (try_lock):
// it never waits for the other callback's work. The mixer holds a queue's lock only to copy out
// one block of samples, so a callback waits at most that long for its own queue. A callback
// whose samples a running mix did not see leaves them queued for the next mix, by either
// callback, or for finish(). Each mix is bounded by what the callback brought plus a little, so
// that a backlog drains over a few callbacks without making one of them long, and one callback
// adds at most one chunk to the file.
class MeetingEncoder {
public:
    // Reserves the file's list of chunks and its first chunk; throws std::bad_alloc. The clock
    // must outlive the recording (the last block); the recording starts now on it.
    explicit MeetingEncoder(const AudioClock& clock, std::size_t max_samples = MAX_WAV_SAMPLES);

    MeetingEncoder(const MeetingEncoder&) = delete;
    MeetingEncoder& operator=(const MeetingEncoder&) = delete;

    // A track takes blocks from begin_…, before its stream starts, until end_…, when its
    // capture is released for good. Another begin_… replaces the stream (a reopened or another
    // device, at its own rate and channels): what follows is a new stretch. end_…_stretch says
    // that the stream was lost: nothing is taken until the next begin_…, and the track is silent
    // meanwhile. Blocks before the beginning or after the end are ignored; a track that ends
    // without having begun is an empty one. `begin_…` allocates and throws std::bad_alloc.

    // `format` must be one that is accepted (is_accepted_format).
    void begin_microphone(SampleFormat format, StreamConfig config);
    void add_microphone(std::span<const std::byte> block) noexcept;
    void end_microphone_stretch() noexcept;
    void end_microphone() noexcept;

    void begin_system_sound(std::uint32_t sample_rate);
    void add_system_sound(std::span<const std::span<const float>> channels) noexcept;
    void end_system_sound_stretch() noexcept;
    void end_system_sound() noexcept;

    // Samples of each track that wait in memory for the other track's samples of the same index:
    // what a track ahead costs.
    struct WaitingSamples {
        std::size_t microphone;
        std::size_t system;
    };
    WaitingSamples waiting_samples();

    // Ends both tracks, mixes the rest and writes the header. Fails with too_short below
    // MIN_RECORDING_SAMPLES. Call once.
    std::expected<MeetingFile, RecordingFailure> finish();

private:
    template<typename Feed> class Track final : public TrackOutput {
    public:
        explicit Track(const std::atomic<bool>& stopped)
            : m_stopped(stopped)
        {
        }

        struct Waiting {
            std::size_t samples;
            bool ended;
        };

        void take(std::span<const float> samples) override;
        // Silence up to output index `index`, where the track's next sample then goes.
        void pad_to(std::int64_t index);
        std::int64_t end();
        Waiting waiting();
        // The next into.size() samples, silence past the end of an ended track.
        void pop_padded(std::span<float> into);
        void mark_ended();
        void clear();

        // The feeding side, under feed_lock.
        std::mutex feed_lock;
        std::optional<Feed> feed;
        TrackTimeline timeline;
        bool closed = false;
        std::size_t taken = 0; // samples queued by the call that holds the lock

    private:
        const std::atomic<bool>& m_stopped;
        std::mutex m_queue_lock;
        SampleQueue m_queue;
        std::int64_t m_end = 0; // the output index after the last sample queued
        bool m_ended = false;
    };

    template<typename Feed, typename... Arguments> void begin(Track<Feed>& track, Arguments&&... arguments);
    // `frames` gives the block's length from the feed, `work` hands the block to the feed.
    template<typename Feed, typename Frames, typename Work>
    void feed(Track<Feed>& track, Frames frames, Work work) noexcept;
    template<typename Feed> void end_stretch(Track<Feed>& track) noexcept;
    template<typename Feed> void end(Track<Feed>& track) noexcept;
    // Ends the open stretch, if any; false when that ran out of memory and the file stops there.
    template<typename Feed> bool close_stretch(Track<Feed>& track) noexcept;
    template<typename Feed> void silence_if_behind(Track<Feed>& track, std::int64_t due) noexcept;
    std::chrono::nanoseconds elapsed() const noexcept;
    void mix_unless_busy(std::size_t budget, std::optional<std::chrono::nanoseconds> now) noexcept;
    void mix(std::size_t budget, std::optional<std::chrono::nanoseconds> now) noexcept;
    void stop_adding(const char* reason) noexcept;

    const AudioClock& m_clock;
    const std::chrono::nanoseconds m_origin;
    const std::size_t m_max_samples;
    std::atomic<bool> m_stopped { false };
    Track<MicrophoneFeed> m_microphone { m_stopped };
    Track<SystemSoundFeed> m_system { m_stopped };

    // The mixing side, under m_mix_lock.
    std::mutex m_mix_lock;
    MeetingFile m_file;
    std::array<float, 1024> m_microphone_block;
    std::array<float, 1024> m_system_block;
    std::array<std::int16_t, 1024> m_pcm;
};

} // namespace mirvo
