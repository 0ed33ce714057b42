#include <chrono>
#include <cstddef>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "recording/track_timeline.hpp"
#include "support/wav_reference.hpp"
#include "unit/recording/capture_fixture.hpp"

namespace mirvo {
namespace {

using namespace std::chrono_literals;
using testing::CaptureFixture;

// Blocks of 20 ms at 48000, one channel, as the sound server delivers them.
constexpr std::size_t BLOCK = 960;
constexpr auto BLOCK_TIME = 20ms;

// Recordings on the fake layer whose clock the test moves: a microphone and an output, both one
// channel at 48000, each block of a track a steady ramp of its own so that a shift shows.
struct TrackTiming : CaptureFixture {
    TrackTiming()
    {
        audio.configure({ .config = InputConfig { 1, 48000, SampleFormat::f32 }, .loopback_rate = 48000 });
    }

    static std::vector<float> block_of(std::size_t index, float level)
    {
        std::vector<float> samples(BLOCK);
        for (std::size_t i = 0; i < BLOCK; ++i)
            samples[i] = level + 0.0001f * static_cast<float>((index * BLOCK + i) % 1000);
        return samples;
    }

    void deliver_mic(const std::vector<float>& samples)
    {
        ASSERT_TRUE(audio.deliver_input(testing::bytes_of(std::span<const float>(samples))));
    }

    void deliver_system(const std::vector<float>& samples)
    {
        const std::span<const float> block[] = { samples };
        ASSERT_TRUE(audio.deliver_loopback(block));
    }

    MeetingEncoder::WaitingSamples waiting_samples()
    {
        std::lock_guard guard(state.recording.lock);
        return state.recording.running->encoder->waiting_samples();
    }

    void wait_for_both_running()
    {
        ASSERT_TRUE(audio.wait_for_input_running());
        ASSERT_TRUE(audio.wait_for_loopback_running());
    }
};

// An output that plays nothing for 5 s (a stalled stream, a loopback that sends nothing while
// nothing plays): what it brings afterwards lies at its moment, after 5 s of silence, and the
// microphone's samples meanwhile wait for it no longer than about a second.
TEST_F(TrackTiming, ASourceSilentForFiveSecondsKeepsItsPlaceAndTheOtherTrackDoesNotPileUp)
{
    constexpr std::size_t BLOCKS = 400; // 8 s
    constexpr std::size_t STALL_FROM = 100; // 2 s
    constexpr std::size_t STALL_UNTIL = 350; // 7 s
    std::vector<float> mic;
    Stretch before { {}, 1, 48000, 0 };
    Stretch after { {}, 1, 48000, static_cast<std::int64_t>(STALL_UNTIL * BLOCK) };
    std::size_t most_waiting = 0;
    auto file = record([&] {
        wait_for_both_running();
        for (std::size_t b = 0; b < BLOCKS; ++b) {
            audio.manual_clock().advance(BLOCK_TIME);
            const auto mic_block = block_of(b, -0.5f);
            deliver_mic(mic_block);
            mic.insert(mic.end(), mic_block.begin(), mic_block.end());
            if (b < STALL_FROM || b >= STALL_UNTIL) {
                const auto system_block = block_of(b, 0.25f);
                deliver_system(system_block);
                auto& stretch = b < STALL_FROM ? before : after;
                stretch.samples.insert(stretch.samples.end(), system_block.begin(), system_block.end());
            }
            most_waiting = std::max(most_waiting, waiting_samples().microphone);
        }
    });
    const Stretch microphone[] = { { mic, 1, 48000, 0 } };
    const Stretch system[] = { before, after };
    EXPECT_EQ(file, reference_meeting_file(microphone, system));
    // A second of the clock and the block that found it so.
    EXPECT_LE(most_waiting, OUTPUT_SAMPLE_RATE + BLOCK);
    EXPECT_GE(most_waiting, OUTPUT_SAMPLE_RATE - BLOCK) << "the hold is about a second";
}

// A microphone whose stream opens late starts with silence for as long; one that is lost and
// never comes back (no other microphone is left) is silence from there on, and the output's samples do not wait for it.
TEST_F(TrackTiming, AMicrophoneThatStartsLateOrIsLostIsSilenceForThatTime)
{
    constexpr std::size_t LATE = 30; // 0.6 s
    constexpr std::size_t LOST = 150; // 3 s
    constexpr std::size_t BLOCKS = 300;
    Stretch mic { {}, 1, 48000, static_cast<std::int64_t>(LATE * BLOCK) };
    std::vector<float> system;
    std::size_t most_waiting = 0;
    ::testing::internal::CaptureStderr();
    auto file = record([&] {
        wait_for_both_running();
        for (std::size_t b = 0; b < BLOCKS; ++b) {
            audio.manual_clock().advance(BLOCK_TIME);
            if (b >= LATE && b < LOST) {
                const auto mic_block = block_of(b, -0.5f);
                deliver_mic(mic_block);
                mic.samples.insert(mic.samples.end(), mic_block.begin(), mic_block.end());
            }
            if (b + 1 == LOST) {
                audio.configure({ .device = std::nullopt, .loopback_rate = 48000 });
                ASSERT_TRUE(audio.report_input_error("the device went away"));
            }
            const auto system_block = block_of(b, 0.25f);
            deliver_system(system_block);
            system.insert(system.end(), system_block.begin(), system_block.end());
            most_waiting = std::max(most_waiting, waiting_samples().system);
        }
    });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "mic stream error: the device went away\n");
    const Stretch microphone[] = { mic };
    const Stretch output[] = { { system, 1, 48000, 0 } };
    EXPECT_EQ(file, reference_meeting_file(microphone, output));
    EXPECT_LE(most_waiting, OUTPUT_SAMPLE_RATE + BLOCK);
}

// Blocks that come late, unevenly, or bunched after a busy moment, as a loaded machine delivers
// them, but with nothing missing: no silence goes in, and the file is that of the samples
// counted one after another.
TEST(TrackTimeline, JitterAndBunchedBlocksNeverOpenANewStretch)
{
    struct Case {
        const char* name;
        std::uint32_t rate;
        std::size_t frames; // per block
        std::chrono::milliseconds latest; // the most a block comes late
        std::size_t bunch_every; // now and then the layer's thread is held up and the blocks come at once
    };
    const Case cases[] = {
        { "PulseAudio's 20 ms at 48000, up to 40 ms late", 48000, 960, 40ms, 0 },
        { "PipeWire's quantum at 44100, up to 60 ms late", 44100, 1024, 60ms, 0 },
        { "10 ms blocks held up 150 ms every two seconds", 48000, 480, 10ms, 200 },
        { "one block of 2 s at a time", 16000, 32000, 30ms, 0 },
    };
    std::mt19937 random(7);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrackTimeline timeline;
        const double block_seconds = static_cast<double>(c.frames) / c.rate;
        std::chrono::nanoseconds last_arrival { 0 };
        std::size_t stretches = 0;
        // Ten minutes of blocks.
        for (std::size_t b = 0; b * block_seconds < 600; ++b) {
            const auto heard = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::duration<double>((b + 1) * block_seconds));
            auto late = std::chrono::nanoseconds(random() % std::chrono::nanoseconds(c.latest).count());
            if (c.bunch_every > 0 && b % c.bunch_every < 15)
                late = std::max<std::chrono::nanoseconds>(late, 150ms - static_cast<long>(b % c.bunch_every) * 10ms);
            last_arrival = std::max(last_arrival, heard + late);
            stretches += timeline.place(last_arrival, static_cast<double>(c.frames), c.rate).has_value();
        }
        EXPECT_EQ(stretches, 1u);
    }
}

// A block that comes later than the gap allows after the samples before it starts a stretch
// where its first sample was heard; one within it continues the stretch.
TEST(TrackTimeline, ABlockLateBeyondTheGapStartsAStretchAtItsMoment)
{
    TrackTimeline timeline;
    EXPECT_EQ(timeline.place(1s, 48000, 48000), 0); // heard from 0 to 1 s
    EXPECT_EQ(timeline.place(2s + STRETCH_GAP - 1ms, 48000, 48000), std::nullopt);
    EXPECT_EQ(timeline.place(3s + STRETCH_GAP + 1ms, 48000, 48000), 48000 * 2 + 9600 + 48);
    EXPECT_EQ(timeline.place(4s + STRETCH_GAP + 1ms, 24000, 24000), std::nullopt);
    // Closed, the next block starts a stretch however soon it comes.
    timeline.close_stretch();
    EXPECT_EQ(timeline.place(4s + STRETCH_GAP + 1ms, 480, 48000), 48000 * 4 + 9600 + 48 - 480);
}

} // namespace
} // namespace mirvo
