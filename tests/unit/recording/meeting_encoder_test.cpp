/*
 * Checks that MeetingEncoder, fed a microphone and a system sound block by block, makes byte for
 * byte the file that a reference function makes of the same sound. Input comes from seeded random
 * generators. One test varies formats, block sizes, lost tracks, length caps and the turns of the
 * two callbacks while the clock stands still. Another builds timed events together with the
 * stretches they should produce, and replays them on a clock set by hand. A last test appends to a
 * MeetingFile directly and looks at how its chunks lie in memory.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "recording/meeting_encoder.hpp"
#include "support/manual_clock.hpp"
#include "support/wav_reference.hpp"
#include "unit/recording/meeting_file_bytes.hpp"

namespace mirvo {
namespace {

using testing::bytes_of;
using FileResult = testing::FileBytes;

constexpr float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();
constexpr float INFINITE = std::numeric_limits<float>::infinity();

// Where two files first differ, for a message shorter than the files.
std::string difference(const FileResult& made, const FileResult& expected)
{
    // Either side may hold an error text instead of bytes, so this is settled first: below here
    // both have a value or both have an error. An empty string means equal, which is why the tests
    // compare the result with "".
    if (made.has_value() != expected.has_value())
        return made ? "made a file, expected " + expected.error() : "expected a file, got " + made.error();
    if (!made)
        return made.error() == expected.error() ? "" : made.error() + " instead of " + expected.error();
    if (made->size() != expected->size())
        return std::to_string(made->size()) + " bytes instead of " + std::to_string(expected->size());
    // The sizes are equal by now, so a mismatch iterator at the end of `made` can only mean that
    // all bytes agree.
    const auto at = std::ranges::mismatch(*made, *expected).in1 - made->begin();
    return at == static_cast<std::ptrdiff_t>(made->size()) ? "" : "first difference at byte " + std::to_string(at);
}

// One test recording: what each callback delivers, block by block, and when each track ends.
struct Recording {
    SampleFormat mic_format = SampleFormat::f32;
    StreamConfig mic_config;
    // Raw bytes in mic_format, channels interleaved. A block is cut at any sample, not at a frame,
    // so a frame may begin in one block and end in the next.
    std::vector<std::vector<std::byte>> mic_blocks;
    std::uint32_t system_rate = 48000;
    std::vector<std::vector<std::vector<float>>> system_blocks; // block, channel, sample
    // Blocks from this one on come after the track's stream was lost, and are left out.
    std::size_t mic_lost_after = SIZE_MAX;
    // SIZE_MAX stands for a track that is not lost: no block index reaches it, neither in the
    // bound of reference_file nor in the comparison of the deliver functions.
    std::size_t system_lost_after = SIZE_MAX;
    // When false, begin() skips the track but its blocks are delivered all the same.
    // reference_file gives that track no samples, so the encoder has to ignore blocks that come
    // without a begin.
    bool mic_begins = true;
    bool system_begins = true;
};

// The file the step-by-step chain makes of the same sound: the samples each callback converts,
// taken whole.
FileResult reference_file(const Recording& recording, std::size_t max_samples)
{
    std::vector<float> mic;
    // Keeps the blocks with an index below mic_lost_after. With 10 blocks and a value of 4, blocks
    // 0 to 3 count. Blocks 4 to 9 still reach the encoder, after end_microphone, and must leave no
    // trace in the file.
    for (std::size_t b = 0; b < std::min(recording.mic_blocks.size(), recording.mic_lost_after); ++b) {
        if (!recording.mic_begins)
            break;
        const auto& block = recording.mic_blocks[b];
        switch (recording.mic_format) {
        case SampleFormat::i16:
            // Only whole samples are read, so a stray byte at the end of a block would be dropped.
            // The memcpy is there because a byte buffer promises no alignment for a wider type.
            for (std::size_t i = 0; i + 2 <= block.size(); i += 2) {
                std::int16_t v;
                std::memcpy(&v, block.data() + i, 2);
                // Dividing by 32768 maps -32768 to exactly -1 and 32767 to just under 1. The files
                // are compared byte by byte, so the scale matters to the last bit that survives
                // into the output.
                mic.push_back(static_cast<float>(v) / 32768.0f);
            }
            break;
        case SampleFormat::u16:
            for (std::size_t i = 0; i + 2 <= block.size(); i += 2) {
                std::uint16_t v;
                std::memcpy(&v, block.data() + i, 2);
                // Unsigned samples have their silence at 32768: 0 becomes -1, 32768 becomes 0 and
                // 65535 just under 1.
                mic.push_back((static_cast<float>(v) - 32768.0f) / 32768.0f);
            }
            break;
        default:
            for (std::size_t i = 0; i + 4 <= block.size(); i += 4) {
                float v;
                std::memcpy(&v, block.data() + i, 4);
                mic.push_back(v);
            }
        }
    }
    std::vector<float> system;
    for (std::size_t b = 0; b < std::min(recording.system_blocks.size(), recording.system_lost_after); ++b) {
        if (!recording.system_begins)
            break;
        const auto& channels = recording.system_blocks[b];
        // The shortest channel sets the number of frames, so two channels of 500 and 501 samples
        // give 500. A lone channel is its own shortest, so a sample that make_recording adds to it
        // does count.
        std::size_t frames = SIZE_MAX;
        for (const auto& channel : channels)
            frames = std::min(frames, channel.size());
        // With no channels `frames` is still SIZE_MAX, and the test for empty keeps the loop from
        // running and dividing by zero.
        for (std::size_t i = 0; i < frames && !channels.empty(); ++i) {
            float sum = 0.0f;
            for (const auto& channel : channels)
                sum += channel[i];
            // The system sound goes on as one channel, the plain mean: 0.5 and -0.1 give 0.2. A
            // NaN in one channel makes the whole frame NaN, and opposite infinities do the same.
            system.push_back(sum / static_cast<float>(channels.size()));
        }
    }
    return reference_meeting_file(mic, recording.mic_config.channels, recording.mic_config.sample_rate, system,
        recording.system_rate, max_samples);
}

// Has to run before the first block is delivered, and before the second thread starts, so that the
// begin calls race with nothing.
void begin(MeetingEncoder& encoder, const Recording& recording)
{
    if (recording.mic_begins)
        encoder.begin_microphone(recording.mic_format, recording.mic_config);
    if (recording.system_begins)
        encoder.begin_system_sound(recording.system_rate);
}

void deliver_mic(MeetingEncoder& encoder, const Recording& recording, std::size_t block)
{
    encoder.add_microphone(recording.mic_blocks[block]);
    // The loss is reported straight after the last block that counts. The callers go on delivering
    // the later blocks, which tests that the encoder drops them.
    if (block + 1 == recording.mic_lost_after)
        encoder.end_microphone();
}

void deliver_system(MeetingEncoder& encoder, const Recording& recording, std::size_t block)
{
    const auto& channels = recording.system_blocks[block];
    // The views only point into the recording, which outlives the call. Their lengths may differ
    // by one sample, so the encoder has to cope with channels of unequal length.
    std::vector<std::span<const float>> views(channels.begin(), channels.end());
    encoder.add_system_sound(views);
    if (block + 1 == recording.system_lost_after)
        encoder.end_system_sound();
}

// How the two callbacks take turns.
enum class Order {
    random, // one thread, a random interleaving
    mic_first, // the whole microphone track, then the whole system track
    system_first,
    two_threads, // each track from a thread of its own, as the sound server does
};

// Feeds the whole recording to a new encoder and returns the bytes of its file, or its error.
// `random` is drawn on only for Order::random, but it is the generator that also makes the
// recordings, so such a case shifts the sound of the cases after it.
FileResult encode(const Recording& recording, Order order, std::mt19937& random, std::size_t max_samples)
{
    // Standing still: no block is ever late, so each track is one stretch from index 0.
    const testing::ManualClock still;
    MeetingEncoder encoder(still, max_samples);
    begin(encoder, recording);
    const auto mic_count = recording.mic_blocks.size();
    const auto system_count = recording.system_blocks.size();
    switch (order) {
    case Order::random: {
        std::size_t mic = 0;
        std::size_t system = 0;
        // Runs of one track of random length, so that either gets ahead now and then.
        while (mic < mic_count || system < system_count) {
            // A track that has run out hands the turn to the other. As the loop runs only while
            // one of them has blocks left, the chosen track has at least one, and each turn
            // delivers something.
            const bool mic_turn = system == system_count || (mic < mic_count && random() % 2 == 0);
            // One to six blocks. If the track runs out in the middle of a run, the rest of the run
            // does nothing.
            for (auto run = 1 + random() % 6; run > 0; --run) {
                if (mic_turn && mic < mic_count)
                    deliver_mic(encoder, recording, mic++);
                else if (!mic_turn && system < system_count)
                    deliver_system(encoder, recording, system++);
            }
        }
        break;
    }
    case Order::mic_first:
    case Order::system_first:
        for (int pass = 0; pass < 2; ++pass) {
            // True for the microphone's pass: with mic_first that is pass 0, with system_first
            // pass 1, where both comparisons are false and so equal.
            if ((pass == 0) == (order == Order::mic_first)) {
                for (std::size_t b = 0; b < mic_count; ++b)
                    deliver_mic(encoder, recording, b);
            } else {
                for (std::size_t b = 0; b < system_count; ++b)
                    deliver_system(encoder, recording, b);
            }
        }
        break;
    case Order::two_threads: {
        // The microphone gets the new thread and the system sound stays on this one. They share
        // the encoder and otherwise only read the recording. Each track's blocks keep their order,
        // while the order between the tracks is left to the scheduler.
        std::thread mic([&] {
            for (std::size_t b = 0; b < mic_count; ++b)
                deliver_mic(encoder, recording, b);
        });
        for (std::size_t b = 0; b < system_count; ++b)
            deliver_system(encoder, recording, b);
        // Both tracks must be fully delivered before finish() is called below, and a std::thread
        // that is still joinable when destroyed ends the program.
        mic.join();
        break;
    }
    }
    return bytes_of(encoder.finish());
}

// One row of the differential test, from which make_recording draws the sound. The fields are
// filled by position, so a new one belongs at the end, with a default, or the rows below shift
// their meaning.
struct Case {
    const char* name;
    SampleFormat mic_format;
    // May be 0: make_recording then counts one sample per frame, and the 0 is passed on as it is
    // to both the encoder and the reference.
    std::uint16_t mic_channels;
    std::uint32_t mic_rate;
    double mic_seconds;
    std::size_t mic_extra_samples; // beyond whole frames: a short last frame
    std::uint16_t system_channels;
    std::uint32_t system_rate;
    double system_seconds;
    Order order = Order::random;
    // Anything above 1.0 means not lost, hence the default of 2.0. A share of 0.0 still lets the
    // first block through.
    double mic_lost_at = 2.0; // share of the microphone's blocks after which its stream is lost
    double system_lost_at = 2.0;
    std::size_t max_samples = MAX_WAV_SAMPLES;
    bool mic_begins = true;
    bool system_begins = true;
    std::size_t largest_block = 4000; // in samples of a microphone block, frames of a system block
};

// Loud and now and then broken: beyond ±1, NaN, ±inf, huge, -0.
float wild_sample(std::mt19937& random)
{
    // Five values in 512 are special, about one sample in a hundred. A second of 44100 Hz stereo
    // has 88200 samples and so some 860 of them, enough for each kind to turn up.
    switch (random() % 512) {
    case 0:
        return NOT_A_NUMBER;
    case 1:
        return INFINITE;
    case 2:
        return -INFINITE;
    // Finite, yet close to the largest float of about 3.4e38: adding two of them while channels
    // are averaged already overflows to infinity.
    case 3:
        return 3e38f;
    case 4:
        return -0.0f;
    default:
        return std::uniform_real_distribution<float>(-1.7f, 1.7f)(random);
    }
}

// Never returns 0, so the loops that use it always move on. `largest` must not be 0, as it is a
// divisor here.
std::size_t block_size(std::mt19937& random, std::size_t largest)
{
    // Mostly ordinary blocks, some of one sample, some larger than the encoder's pieces.
    switch (random() % 10) {
    case 0:
        return 1 + random() % 3;
    case 1:
        // From twice up to just under three times `largest`: 8000 to 11999 for the usual 4000.
        return largest * 2 + random() % largest;
    default:
        return 1 + random() % largest;
    }
}

// Makes the sound of one case, with the samples of each track split into random blocks. Equal
// cases give equal recordings only from the same state of `random`.
Recording make_recording(const Case& c, std::mt19937& random)
{
    Recording recording;
    recording.mic_format = c.mic_format;
    recording.mic_config = { c.mic_channels, c.mic_rate };
    recording.system_rate = c.system_rate;
    recording.mic_begins = c.mic_begins;
    recording.system_begins = c.system_begins;

    const auto sample_bytes = c.mic_format == SampleFormat::f32 ? 4u : 2u;
    // Counts single samples, not frames. One second of three channels at 22050 with 2 extra gives
    // 22050 * 3 + 2 = 66152, so the last frame lacks its third sample.
    std::size_t mic_samples
        = static_cast<std::size_t>(c.mic_seconds * c.mic_rate) * std::max<std::size_t>(c.mic_channels, 1)
        + c.mic_extra_samples;
    while (mic_samples > 0) {
        // The last block is trimmed to what is left, so the blocks add up to exactly mic_samples.
        const auto count = std::min(mic_samples, block_size(random, c.largest_block));
        std::vector<std::byte> block(count * sample_bytes);
        for (std::size_t i = 0; i < count; ++i) {
            if (c.mic_format == SampleFormat::f32) {
                const float v = wild_sample(random);
                std::memcpy(block.data() + 4 * i, &v, 4);
            } else {
                // The low 16 bits of the draw serve both integer formats, since every bit pattern
                // is a valid sample in either, extremes included.
                const auto v = static_cast<std::uint16_t>(random());
                std::memcpy(block.data() + 2 * i, &v, 2);
            }
        }
        recording.mic_blocks.push_back(std::move(block));
        mic_samples -= count;
    }

    auto system_frames = static_cast<std::size_t>(c.system_seconds * c.system_rate);
    while (system_frames > 0) {
        const auto frames = std::min(system_frames, block_size(random, c.largest_block));
        std::vector<std::vector<float>> channels(c.system_channels, std::vector<float>(frames));
        for (auto& channel : channels)
            for (auto& sample : channel)
                sample = wild_sample(random);
        // Now and then a channel longer than the others, whose extra samples are left out.
        if (!channels.empty() && random() % 8 == 0)
            channels[random() % channels.size()].push_back(0.5f);
        recording.system_blocks.push_back(std::move(channels));
        system_frames -= frames;
    }
    if (c.mic_lost_at <= 1.0)
        recording.mic_lost_after = static_cast<std::size_t>(c.mic_lost_at * recording.mic_blocks.size()) + 1;
    // The 1 added makes the value a count of blocks that survive. With 40 blocks, a share of 0.5
    // gives 21: blocks 0 to 20 are kept and end_system_sound follows block 20.
    if (c.system_lost_at <= 1.0)
        recording.system_lost_after = static_cast<std::size_t>(c.system_lost_at * recording.system_blocks.size()) + 1;
    return recording;
}

// The differential test: whatever the sound, the blocks and the order in which the callbacks
// run, the file holds the bytes of the step-by-step chain.
TEST(MeetingEncoder, WritesTheBytesOfTheStepByStepChain)
{
    using enum SampleFormat;
    const Case cases[] = {
        { "stereo 44100 i16, system 48000 stereo", i16, 2, 44100, 1.5, 0, 2, 48000, 1.5 },
        { "stereo 44100 f32, system 44100", f32, 2, 44100, 1.2, 0, 2, 44100, 1.3 },
        { "mono 48000 u16 unchanged, system 48000 mono", u16, 1, 48000, 1.0, 0, 1, 48000, 0.8 },
        { "96000 six channels with a short last frame", f32, 6, 96000, 0.7, 5, 2, 48000, 1.1 },
        { "8000 mono up sixfold, system 8000", i16, 1, 8000, 1.6, 0, 1, 8000, 1.0 },
        { "three channels at 22050, partial frame", u16, 3, 22050, 1.0, 2, 3, 32000, 1.0 },
        { "four channels at 16000, system 96000", f32, 4, 16000, 1.0, 3, 2, 96000, 0.9 },
        { "five channels at 11025, system 88200", i16, 5, 11025, 0.9, 4, 1, 88200, 1.0 },
        { "no channel count leaves samples as they are", f32, 0, 44100, 0.8, 0, 2, 48000, 0.7 },
        { "system three seconds ahead", f32, 2, 44100, 1.0, 0, 2, 48000, 4.0, Order::system_first },
        { "microphone three seconds ahead", i16, 2, 44100, 4.0, 1, 2, 44100, 1.0, Order::mic_first },
        { "microphone empty", f32, 2, 44100, 0.0, 0, 2, 44100, 1.5 },
        { "system empty", f32, 2, 44100, 1.5, 0, 2, 48000, 0.0 },
        { "microphone never begins", f32, 2, 44100, 1.0, 0, 2, 44100, 1.0, Order::random, 2.0, 2.0, MAX_WAV_SAMPLES,
            false },
        { "system never begins", i16, 1, 48000, 1.0, 0, 2, 44100, 1.0, Order::random, 2.0, 2.0, MAX_WAV_SAMPLES, true,
            false },
        { "microphone lost a third of the way", f32, 2, 44100, 2.0, 0, 2, 48000, 2.0, Order::random, 0.33 },
        { "system lost half way, microphone goes on", i16, 2, 44100, 2.0, 0, 2, 44100, 2.0, Order::random, 2.0, 0.5 },
        { "both lost", f32, 3, 96000, 2.0, 1, 2, 8000, 2.0, Order::random, 0.6, 0.4 },
        { "system lost at its first block", f32, 1, 44100, 1.0, 0, 2, 48000, 1.0, Order::random, 2.0, 0.0 },
        { "too short: 23999 samples", f32, 1, 48000, 23999.0 / 48000, 0, 1, 48000, 0.1 },
        { "just long enough: 24000 samples", f32, 1, 48000, 0.2, 0, 1, 48000, 0.5 },
        { "too short at 44100", i16, 2, 44100, 0.4, 0, 2, 44100, 0.3 },
        { "nothing at all", f32, 2, 44100, 0.0, 0, 2, 44100, 0.0 },
        { "capped below both tracks", f32, 2, 44100, 1.5, 0, 2, 48000, 1.5, Order::random, 2.0, 2.0, 30011 },
        { "capped on the system track alone", f32, 2, 44100, 0.2, 0, 2, 44100, 2.0, Order::system_first, 2.0, 2.0,
            50000 },
        { "cap exactly the length", f32, 1, 48000, 1.0, 0, 1, 48000, 1.0, Order::random, 2.0, 2.0, 48000 },
        { "two threads, 44100 and 48000", i16, 2, 44100, 3.0, 0, 2, 48000, 3.0, Order::two_threads },
        { "two threads, lost system", f32, 2, 96000, 2.0, 1, 2, 44100, 2.0, Order::two_threads, 2.0, 0.5 },
        { "two threads, capped", u16, 1, 44100, 2.0, 0, 2, 48000, 2.0, Order::two_threads, 2.0, 2.0, 70001 },
        { "past a chunk of the file, small blocks", i16, 2, 44100, 11.5, 0, 2, 48000, 11.2, Order::random, 2.0, 2.0,
            MAX_WAV_SAMPLES, true, true, 1200 },
    };
    // A fixed seed, so a failure comes back on the next run. The generator runs on through all
    // cases, so adding or reordering cases changes the sound of those behind them.
    std::mt19937 random(20240612);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto recording = make_recording(c, random);
        const auto expected = reference_file(recording, c.max_samples);
        ::testing::internal::CaptureStderr();
        // Runs between the start and the end of the stderr capture, so the lines counted below
        // come from the encoder and not from the reference.
        const auto made = encode(recording, c.order, random, c.max_samples);
        const auto diagnostics = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(difference(made, expected), "");
        // Cut at the cap: one line, and only when there was more to write.
        const auto uncut = reference_file(recording, MAX_WAV_SAMPLES);
        // Decided by the reference without the cap. For a cap of 48000, an uncut file of 48000
        // samples is not cut, while one of 48001 is. Where the reference gives an error instead of
        // a file, no line is expected either.
        const bool cut = uncut && uncut->size() > wav_file_size(c.max_samples);
        EXPECT_EQ(std::ranges::count(diagnostics, '\n'), cut ? 1 : 0) << diagnostics;
    }
}

// --- tracks made of stretches, on a clock that moves -----------------------------------------

// How a stretch follows the one before it in its track.
enum class Follows {
    reopened, // a new stream (begin_…), at its own rate and channels
    lost_then_reopened, // the stream was lost (end_…_stretch), then a new one began
    // No call marks this one: timed_track makes no begin event for it, so the encoder can learn of
    // the pause only from the clock.
    resumed, // the same stream (same format) delivered nothing for a while, then went on
};

struct StretchSpec {
    SampleFormat format; // the microphone's; the system sound is always float
    std::uint16_t channels;
    std::uint32_t rate;
    double seconds;
    // Of nothing before it on the clock: after the recording's start for the first stretch,
    // after the end of the one before for the others (less than 0: it claims to start earlier).
    double gap;
    Follows follows = Follows::reopened;
};

struct TimedCase {
    const char* name;
    std::vector<StretchSpec> mic;
    std::vector<StretchSpec> system;
    std::size_t max_samples = MAX_WAV_SAMPLES;
};

// What one callback or capture thread does, at a moment of the clock.
struct Event {
    // Nanoseconds since the recording's start. A begin event is created with 0 and gets its real
    // moment from the first block after it.
    std::int64_t at_ns = 0;
    enum class Kind { begin, block, end_stretch } kind = Kind::block;
    // Read for microphone begins only; begin_system_sound is told nothing but the rate.
    SampleFormat format = SampleFormat::f32;
    StreamConfig config;
    std::vector<std::byte> mic_block;
    std::vector<std::vector<float>> system_block; // channel, sample
};

// The same conversion as in reference_file, here one block at a time, so that timed_track can
// collect the expected samples from the very bytes it hands to the encoder.
std::vector<float> converted(SampleFormat format, std::span<const std::byte> block)
{
    std::vector<float> samples;
    if (format == SampleFormat::i16) {
        for (std::size_t i = 0; i + 2 <= block.size(); i += 2) {
            std::int16_t v;
            std::memcpy(&v, block.data() + i, 2);
            samples.push_back(static_cast<float>(v) / 32768.0f);
        }
    } else if (format == SampleFormat::u16) {
        for (std::size_t i = 0; i + 2 <= block.size(); i += 2) {
            std::uint16_t v;
            std::memcpy(&v, block.data() + i, 2);
            samples.push_back((static_cast<float>(v) - 32768.0f) / 32768.0f);
        }
    } else {
        for (std::size_t i = 0; i + 4 <= block.size(); i += 4) {
            float v;
            std::memcpy(&v, block.data() + i, 4);
            samples.push_back(v);
        }
    }
    return samples;
}

// The moment, on a clock whose 0 is the recording's start, at which a block whose first sample
// lies at output index `start` and which holds `length` output samples' worth arrives.
std::int64_t arrival_ns(double start, double length)
{
    // A block arrives when its last sample has been heard, not its first. At 48000 output samples
    // a second, a block at index 24000 that is worth 4800 arrives at 28800 / 48000 = 0.6 s, or
    // 600000000 ns.
    return std::llround((start + length) / OUTPUT_SAMPLE_RATE * 1e9);
}

// Builds one track's events and the stretches the file must hold. Each stretch's first and last
// blocks arrive exactly when their last sample was heard; the blocks between arrive up to 40 ms
// late, as a busy machine delivers them, which must not move anything.
std::vector<Event> timed_track(
    const std::vector<StretchSpec>& specs, bool microphone, std::mt19937& random, std::vector<Stretch>& stretches)
{
    std::vector<Event> events;
    double nominal_end = 0; // output index where the stretch before ended on the clock
    for (std::size_t k = 0; k < specs.size(); ++k) {
        const auto& spec = specs[k];
        // In output samples, whatever the stretch's own rate. With 48000 a second, a first stretch
        // of 1 s ends at 48000, and a gap of 0.05 puts the next start at 48000 + 2400 = 50400. A
        // negative gap gives a start before that end.
        const auto start = static_cast<std::int64_t>(std::llround(nominal_end + spec.gap * OUTPUT_SAMPLE_RATE));
        const bool begins = k == 0 || spec.follows != Follows::resumed;
        if (begins) {
            if (k > 0 && spec.follows == Follows::lost_then_reopened) {
                Event lost;
                // The loss takes the moment of the last block before it, so the gap that follows
                // passes with no stream open.
                lost.at_ns = events.back().at_ns;
                lost.kind = Event::Kind::end_stretch;
                events.push_back(std::move(lost));
            }
            Event begin;
            begin.kind = Event::Kind::begin;
            begin.format = spec.format;
            begin.config = { spec.channels, spec.rate };
            events.push_back(std::move(begin));
        }
        Stretch stretch { {}, spec.channels, spec.rate, start };
        const auto frames = static_cast<std::size_t>(spec.seconds * spec.rate);
        // Output samples per input frame, which turns frame counts into positions on the clock: an
        // 8000 Hz track has a step of 6 when the output runs at 48000.
        const auto step = static_cast<double>(OUTPUT_SAMPLE_RATE) / spec.rate;
        std::size_t done = 0;
        while (done < frames) {
            // At most a twelfth of a second, about 83 ms: 1 to 4000 frames at 48000 Hz. The
            // minimum keeps the stretch at exactly `frames`.
            const auto count = std::min<std::size_t>(frames - done, 1 + random() % (spec.rate / 12));
            Event block;
            block.kind = Event::Kind::block;
            const bool edge = done == 0 || done + count == frames;
            // The encoder sees only arrival times, so the edge blocks come without added delay to
            // show where the stretch really begins and ends. The delay of the others must not be
            // taken for a gap.
            const auto jitter = edge ? 0 : static_cast<std::int64_t>(random() % 40'000'000);
            block.at_ns = arrival_ns(static_cast<double>(start), static_cast<double>(done + count) * step) + jitter;
            if (microphone) {
                const auto samples = count * std::max<std::uint16_t>(spec.channels, 1);
                const auto bytes = spec.format == SampleFormat::f32 ? 4u : 2u;
                block.mic_block.resize(samples * bytes);
                for (std::size_t i = 0; i < samples; ++i) {
                    if (bytes == 4) {
                        const float v = wild_sample(random);
                        std::memcpy(block.mic_block.data() + 4 * i, &v, 4);
                    } else {
                        const auto v = static_cast<std::uint16_t>(random());
                        std::memcpy(block.mic_block.data() + 2 * i, &v, 2);
                    }
                }
                const auto samples_of_block = converted(spec.format, block.mic_block);
                stretch.samples.insert(stretch.samples.end(), samples_of_block.begin(), samples_of_block.end());
            } else {
                block.system_block.assign(spec.channels, std::vector<float>(count));
                for (auto& channel : block.system_block)
                    for (auto& sample : channel)
                        sample = wild_sample(random);
                for (std::size_t i = 0; i < count; ++i) {
                    float sum = 0.0f;
                    for (const auto& channel : block.system_block)
                        sum += channel[i];
                    stretch.samples.push_back(sum / static_cast<float>(spec.channels));
                }
            }
            // A track's events keep their order even where a block arrives late.
            block.at_ns = std::max(block.at_ns, events.back().at_ns);
            // The first block is pushed after its begin event, which still stands at 0 and now
            // takes the block's moment, so the clock does not move between the two. A resumed
            // stretch has no begin event, and there the last event belongs to the stretch before.
            if (done == 0 && begins)
                events.back().at_ns = block.at_ns;
            events.push_back(std::move(block));
            done += count;
        }
        // The system samples collected above are already the mean of the channels, so the
        // reference must not average them again.
        if (!microphone)
            stretch.channels = 1;
        // Kept as a fraction and rounded only when the next start is computed. A stretch from
        // 50400 with 66150 frames at 44100 Hz covers 72000 output samples at 48000 and ends at
        // 122400.
        nominal_end = static_cast<double>(start) + static_cast<double>(frames) * step;
        stretches.push_back(std::move(stretch));
    }
    return events;
}

TEST(MeetingEncoder, PlacesEachStretchOfATrackAtItsMomentOnTheClock)
{
    using enum SampleFormat;
    using enum Follows;
    const TimedCase cases[] = {
        { "no gap: one stretch each, the bytes of the step-by-step chain", { { i16, 2, 44100, 1.5, 0.0 } },
            { { f32, 2, 48000, 1.5, 0.0 } } },
        { "a microphone that starts late begins with silence", { { f32, 1, 48000, 1.0, 0.7 } },
            { { f32, 2, 44100, 2.0, 0.0 } } },
        { "the system sound stalls for a while and goes on", { { i16, 2, 44100, 3.0, 0.0 } },
            { { f32, 2, 48000, 1.0, 0.0 }, { f32, 2, 48000, 1.2, 0.6, resumed } } },
        { "a stall longer than the hold", { { f32, 1, 32000, 4.0, 0.0 } },
            { { f32, 1, 48000, 0.5, 0.0 }, { f32, 1, 48000, 1.0, 2.5, resumed } } },
        { "the output switched to another rate and channel count", { { f32, 1, 48000, 3.0, 0.0 } },
            { { f32, 2, 48000, 1.0, 0.0 }, { f32, 6, 44100, 1.5, 0.05 }, { f32, 1, 96000, 0.5, 0.0 } } },
        { "the microphone lost, then another one",
            { { i16, 2, 44100, 1.0, 0.0 }, { f32, 1, 16000, 1.5, 0.8, lost_then_reopened } },
            { { f32, 2, 48000, 3.0, 0.0 } } },
        { "a new stream that claims to start before the old one ended",
            { { f32, 1, 48000, 1.0, 0.0 }, { i16, 2, 22050, 1.0, -0.03 } }, { { f32, 1, 44100, 2.0, 0.0 } } },
        { "both tracks in stretches",
            { { u16, 3, 22050, 0.8, 0.1 }, { u16, 3, 22050, 0.6, 0.4, resumed }, { i16, 1, 48000, 0.7, 0.0 } },
            { { f32, 2, 44100, 0.9, 0.0 }, { f32, 2, 96000, 0.5, 1.3 }, { f32, 2, 96000, 0.4, 0.3, resumed } } },
        { "capped in the middle of a gap", { { f32, 1, 48000, 2.0, 0.0 } },
            { { f32, 1, 48000, 0.5, 0.0 }, { f32, 1, 48000, 0.5, 1.0, resumed } }, 60000 },
    };
    std::mt19937 random(20261217);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Stretch> mic;
        std::vector<Stretch> system;
        // Besides the events, each call fills the list of stretches that the reference builds the
        // expected file from. Both draw on one generator, so changing the microphone specs also
        // changes the system sound.
        auto mic_events = timed_track(c.mic, true, random, mic);
        auto system_events = timed_track(c.system, false, random, system);

        testing::ManualClock clock;
        ::testing::internal::CaptureStderr();
        FileResult made;
        {
            // Built before the clock is first set, so the recording starts at the clock's initial
            // moment, which the event times count from.
            MeetingEncoder encoder(clock, c.max_samples);
            // The two tracks' events in the order of the clock, each track's in its own order.
            std::size_t m = 0;
            std::size_t s = 0;
            while (m < mic_events.size() || s < system_events.size()) {
                // Merges the two lists by time. On a tie the microphone goes first, and a list
                // that has run out leaves the turn to the other.
                const bool mic_next = s == system_events.size()
                    || (m < mic_events.size() && mic_events[m].at_ns <= system_events[s].at_ns);
                const auto& event = mic_next ? mic_events[m++] : system_events[s++];
                // The clock has to be set before the call below, because the encoder is given no
                // time with a block and can only read it from the clock.
                clock.set(std::chrono::nanoseconds(event.at_ns));
                switch (event.kind) {
                case Event::Kind::begin:
                    if (mic_next)
                        encoder.begin_microphone(event.format, event.config);
                    else
                        encoder.begin_system_sound(event.config.sample_rate);
                    break;
                case Event::Kind::end_stretch:
                    if (mic_next)
                        encoder.end_microphone_stretch();
                    else
                        encoder.end_system_sound_stretch();
                    break;
                case Event::Kind::block:
                    if (mic_next) {
                        encoder.add_microphone(event.mic_block);
                    } else {
                        std::vector<std::span<const float>> views(event.system_block.begin(), event.system_block.end());
                        encoder.add_system_sound(views);
                    }
                    break;
                }
            }
            // Taken inside the scope, so the encoder is gone before the capture ends and whatever
            // it prints until then stays out of the test's output.
            made = bytes_of(encoder.finish());
        }
        // This test does not check the diagnostics, but the capture has to be closed before the
        // next case opens one.
        static_cast<void>(::testing::internal::GetCapturedStderr());
        EXPECT_EQ(difference(made, reference_meeting_file(mic, system, c.max_samples)), "");
    }
}

// The upload sends the chunks where they lie: growing never moves what was written.
TEST(MeetingFile, GrowsByChunksWithoutMovingWhatWasWritten)
{
    constexpr std::size_t CHUNK_SAMPLES = MeetingFile::CHUNK_BYTES / 2;
    // The argument is the limit in samples; three chunks' worth leaves room for everything
    // appended below.
    MeetingFile file(3 * CHUNK_SAMPLES);
    std::vector<std::int16_t> block(1000);
    std::int16_t next = 0;
    const auto append_until = [&](std::size_t samples) {
        while (file.sample_count() < samples) {
            const auto count = std::min(block.size(), samples - file.sample_count());
            // The counter wraps from 32767 to -32768, so each sample equals its index cut to 16
            // bits. The check near the end relies on this.
            for (std::size_t i = 0; i < count; ++i)
                block[i] = next++;
            ASSERT_TRUE(file.append(std::span(block).first(count)));
        }
    };
    append_until(CHUNK_SAMPLES);
    const auto early = file.pieces();
    // The samples alone would fill one chunk exactly. The header in front pushes the last of them
    // into a second.
    ASSERT_EQ(early.size(), 2u);
    // A copy of the bytes at this point, before the file grows and before write_header, to compare
    // with the finished file.
    const auto first_chunk = bytes_of(file);
    append_until(2 * CHUNK_SAMPLES + 7);
    file.write_header();

    const auto later = file.pieces();
    ASSERT_EQ(later.size(), 3u);
    // Equal addresses show that the chunks stayed where they were. The second was only partly
    // filled at the first look and has been filled up in place.
    EXPECT_EQ(later[0].data(), early[0].data());
    EXPECT_EQ(later[1].data(), early[1].data());
    EXPECT_EQ(later[0].size(), MeetingFile::CHUNK_BYTES);
    EXPECT_EQ(later[1].size(), MeetingFile::CHUNK_BYTES);
    // In all there are 2 * (2 * CHUNK_SAMPLES + 7) bytes of samples plus the header. Two full
    // chunks take 4 * CHUNK_SAMPLES of that, which leaves the header's size and 14 bytes.
    EXPECT_EQ(later[2].size(), WAV_HEADER_SIZE + 14);
    const auto bytes = bytes_of(file);
    ASSERT_EQ(bytes.size(), wav_file_size(2 * CHUNK_SAMPLES + 7));
    // The header is skipped on both sides, as it was written between the two copies. The size
    // check above guarantees that `bytes` is long enough for this form of std::equal.
    EXPECT_TRUE(std::equal(first_chunk.begin() + WAV_HEADER_SIZE, first_chunk.end(), bytes.begin() + WAV_HEADER_SIZE));
    // The first and last sample, and the two on either side of the first chunk border. A header of
    // 44 bytes takes the room of 22 samples, so sample CHUNK_SAMPLES - 23 ends the first chunk and
    // CHUNK_SAMPLES - 22 opens the second.
    for (const std::size_t i : { std::size_t { 0 }, CHUNK_SAMPLES - 23, CHUNK_SAMPLES - 22, 2 * CHUNK_SAMPLES + 6 }) {
        const auto at = WAV_HEADER_SIZE + 2 * i;
        // WAV samples are stored low byte first. Putting them together by hand gives the same
        // result on any machine.
        EXPECT_EQ(static_cast<std::int16_t>(bytes[at] | (bytes[at + 1] << 8)), static_cast<std::int16_t>(i)) << i;
    }
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
}

} // namespace
} // namespace mirvo
