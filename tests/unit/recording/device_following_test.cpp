/*
 * Runs recordings against the fake audio layer, changes or takes away devices while they run, and
 * compares the finished file with a reference built from the stretches of sound each track should
 * hold. A test describes the new devices with configure, then reports a device event or a stream
 * error, waits until the capture threads have opened new streams, and only then delivers more
 * sound. That order matters: the threads react on their own as soon as they are told, and a block
 * goes to whichever stream is running at that moment. Several tests also check what the recording
 * writes to stderr.
 */
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/wav_reference.hpp"
#include "unit/recording/capture_fixture.hpp"

namespace mirvo {
namespace {

using namespace std::chrono_literals;
using testing::bytes_of;
using testing::CaptureFixture;
using testing::FakeAudioLayer;
using testing::float_ramp;
using ::testing::HasSubstr;
using testing::signed16_sound;

// Recordings whose devices change while they run: each track moves to the new default and goes
// on in the same file, each stretch converted from its own rate and channels.
struct DeviceFollowing : CaptureFixture {
    // The starting point that tests copy and alter, so that a changed field stands out as the
    // change under test. Microphone and system sound both run at 48000, which makes 24000 mono
    // samples half a second on either track.
    static FakeAudioLayer::Setup first_devices()
    {
        return { .device = InputDevice { "fake-mic" },
            .config = InputConfig { 1, 48000, SampleFormat::f32 },
            .loopback_rate = 48000 };
    }

    // Replaces the layer's own default setup, two channels of i16 at 44100, before a test body can
    // start a recording.
    DeviceFollowing() { audio.configure(first_devices()); }

    // Cuts the sound server off: nothing opens, the watches learn that it is gone and the
    // streams fail.
    void lose_the_server()
    {
        // The refusals have to be in place before anything is reported. A thread may try again as
        // soon as it hears of the loss, and with the old setup it would simply get a new stream.
        auto away = first_devices();
        away.input_opens = false;
        away.loopback_opens = false;
        away.watch_opens = false;
        audio.configure(away);
        audio.report_device_event(DeviceEvent::server_lost);
        // Both reports return false when no stream is running, so call this only while both tracks
        // run. The layer counts refused opens as well: the 3 awaited below is the first stream
        // plus two refused tries, which holds only if each track was opened exactly once before.
        ASSERT_TRUE(audio.report_input_error("Connection terminated"));
        ASSERT_TRUE(audio.report_loopback_error("Connection terminated"));
        // Each track tries at once and then again: the second try shows that it keeps trying.
        ASSERT_TRUE(audio.wait_for_opened(3, 3));
    }

    // Hands over the raw bytes of floats, so it fits only a microphone whose format is f32. Tests
    // that move to an i16 device pass their bytes to deliver_input themselves.
    void deliver_mic(const std::vector<float>& samples)
    {
        ASSERT_TRUE(audio.deliver_input(bytes_of(std::span<const float>(samples))));
    }

    // Sends a single channel, which is why the system stretches in the references are given one
    // channel.
    void deliver_system(const std::vector<float>& samples)
    {
        const std::span<const float> block[] = { samples };
        ASSERT_TRUE(audio.deliver_loopback(block));
    }

    // The old stream is released before the new one opens: once `inputs` and `loopbacks` have
    // been opened, the running streams are the new ones.
    void wait_for_reopened(int inputs, int loopbacks)
    {
        // The layer's counts run over its whole life and include refused opens, so callers pass
        // totals, not the number of new streams.
        ASSERT_TRUE(audio.wait_for_opened(inputs, loopbacks));
        ASSERT_TRUE(audio.wait_for_input_running());
        ASSERT_TRUE(audio.wait_for_loopback_running());
    }

    static std::vector<float> floats_of(const std::vector<std::int16_t>& values)
    {
        std::vector<float> samples;
        for (const auto value : values)
            samples.push_back(static_cast<float>(value) / 32768.0f);
        return samples;
    }
};

TEST_F(DeviceFollowing, AnotherDefaultInputMovesTheMicrophoneToItAtItsOwnRateAndChannels)
{
    // The two microphone stretches last half a second each: 24000 frames at 48000, then 2 * 22050
    // interleaved values, which are 22050 frames at 44100. A mix-up of rate or channel count would
    // change the length as well as the sound.
    const auto before = float_ramp(24000, 0.00003f);
    const auto after = signed16_sound(2 * 22050);
    const auto system = float_ramp(60000);
    ::testing::internal::CaptureStderr();
    auto file = record([&] {
        ASSERT_TRUE(audio.wait_for_input_running());
        ASSERT_TRUE(audio.wait_for_loopback_running());
        deliver_mic(before);
        auto headset = first_devices();
        headset.device = InputDevice { "usb-headset" };
        headset.config = InputConfig { 2, 44100, SampleFormat::i16 };
        // Configured before the event, because the thread asks for the default device once it
        // hears of the change and must find the headset.
        audio.configure(headset);
        audio.report_device_event(DeviceEvent::default_input_changed);
        // Two inputs but still one loopback. Without this wait the i16 stereo bytes could reach
        // the old stream, which takes f32 mono.
        wait_for_reopened(2, 1);
        ASSERT_TRUE(audio.deliver_input(after.bytes));
        deliver_system(system);
    });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "a change of device is no loss";
    const auto opened = audio.opened_inputs();
    // Fatal on purpose: the lines below index opened[1].
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1].device_id, "usb-headset");
    EXPECT_EQ(opened[1].config.channels, 2);
    EXPECT_EQ(opened[1].config.sample_rate, 44100u);
    EXPECT_EQ(opened[1].format, SampleFormat::i16);
    EXPECT_EQ(audio.loopbacks_opened(), 1) << "the output did not change";
    // The manual clock is never moved here, so both stretches carry 0 as their last value; the
    // lost-server test below uses a later moment.
    const Stretch mic[] = { { before, 1, 48000, 0 }, { after.samples, 2, 44100, 0 } };
    const Stretch output[] = { { system, 1, 48000, 0 } };
    EXPECT_EQ(file, reference_meeting_file(mic, output));
}

TEST_F(DeviceFollowing, AnotherDefaultOutputMovesTheSystemSoundToItAtItsOwnRate)
{
    const auto before = float_ramp(24000);
    const auto after = float_ramp(22050, 0.0002f);
    const auto mic = float_ramp(50000, 0.00002f);
    auto file = record([&] {
        ASSERT_TRUE(audio.wait_for_input_running());
        ASSERT_TRUE(audio.wait_for_loopback_running());
        deliver_system(before);
        auto speakers = first_devices();
        // The fake's loopback answers sample_rate() from the current setup, so the new rate shows
        // as soon as configure is called, even on the old stream. The first block is therefore
        // delivered before it.
        speakers.loopback_rate = 44100;
        audio.configure(speakers);
        audio.report_device_event(DeviceEvent::default_output_changed);
        wait_for_reopened(1, 2);
        deliver_system(after);
        deliver_mic(mic);
    });
    EXPECT_EQ(audio.opened_inputs().size(), 1u) << "the microphone did not change";
    const Stretch microphone[] = { { mic, 1, 48000, 0 } };
    const Stretch output[] = { { before, 1, 48000, 0 }, { after, 1, 44100, 0 } };
    EXPECT_EQ(file, reference_meeting_file(microphone, output));
}

// The microphone in use is unplugged: the track goes on from the default that remains, or, when
// only a monitor of an output remains (which the layer does not offer as a microphone), is
// silent until a microphone appears.
TEST_F(DeviceFollowing, AMicrophoneRemovedGoesOnFromTheDefaultThatRemainsOrOnceOneAppears)
{
    struct Case {
        const char* name;
        bool none_left_at_first;
    };
    const Case cases[] = { { "another microphone remains", false }, { "only a monitor remains", true } };
    const auto before = float_ramp(24000, 0.00003f);
    const auto after = signed16_sound(16000);
    const auto system = float_ramp(60000);
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        // The previous case leaves the layer on the builtin microphone, so the starting devices
        // are put back.
        audio.configure(first_devices());
        // One layer serves both cases and its counts never go back. If the first case opened two
        // inputs, the second has to wait for four, hence totals relative to what was there before.
        const auto opened_before = static_cast<int>(audio.opened_inputs().size());
        const auto loopbacks_before = audio.loopbacks_opened();
        auto builtin = first_devices();
        builtin.device = InputDevice { "builtin" };
        builtin.config = InputConfig { 1, 16000, SampleFormat::i16 };
        ::testing::internal::CaptureStderr();
        auto file = record([&] {
            ASSERT_TRUE(audio.wait_for_input_running());
            ASSERT_TRUE(audio.wait_for_loopback_running());
            deliver_mic(before);
            if (item.none_left_at_first) {
                auto monitor_only = first_devices();
                // With no default device there is nothing to open, so the error alone cannot bring
                // the track back. The builtin microphone appears afterwards, and the event tells
                // the waiting track to look again.
                monitor_only.device = std::nullopt;
                audio.configure(monitor_only);
                ASSERT_TRUE(audio.report_input_error("device removed"));
                audio.configure(builtin);
                audio.report_device_event(DeviceEvent::default_input_changed);
            } else {
                // The remaining microphone is already the default when the error comes, and no
                // device event follows: the stream error by itself must make the track move.
                audio.configure(builtin);
                ASSERT_TRUE(audio.report_input_error("device removed"));
            }
            wait_for_reopened(opened_before + 2, loopbacks_before + 1);
            ASSERT_TRUE(audio.deliver_input(after.bytes));
            deliver_system(system);
        });
        // The same two lines are expected in both cases, so a track that finds no microphone at
        // first must not report that as a further error.
        EXPECT_EQ(
            ::testing::internal::GetCapturedStderr(), "mic stream error: device removed\nmic stream back: builtin\n");
        EXPECT_EQ(audio.opened_inputs().back().device_id, "builtin");
        const Stretch mic[] = { { before, 1, 48000, 0 }, { after.samples, 1, 16000, 0 } };
        const Stretch output[] = { { system, 1, 48000, 0 } };
        EXPECT_EQ(file, reference_meeting_file(mic, output));
    }
}

// The sound server goes away for two seconds of the recording's clock: both tracks try again
// until it is back, then go on at their moment, with silence for the gap.
TEST_F(DeviceFollowing, ALostSoundServerIsTriedAgainUntilItIsBackAndTheGapIsSilence)
{
    const auto mic_before = float_ramp(24000, 0.00003f);
    const auto mic_after = float_ramp(24000, 0.00005f);
    const auto system_before = float_ramp(24000);
    const auto system_after = float_ramp(24000, 0.0002f);
    ::testing::internal::CaptureStderr();
    auto file = record([&] {
        ASSERT_TRUE(audio.wait_for_input_running());
        ASSERT_TRUE(audio.wait_for_loopback_running());
        // Counts live watches and wants exactly two, so that the server_lost event later reaches
        // both capture threads.
        ASSERT_TRUE(audio.wait_for_watches(2));
        // The clock moves by the length of the block before it is delivered: 24000 samples at
        // 48000 are 500 ms, so the sound covers the time from 0 to 0.5 s.
        audio.manual_clock().advance(500ms);
        deliver_mic(mic_before);
        deliver_system(system_before);

        lose_the_server();
        // Moved while the layer still refuses to open anything. If the devices came back first, a
        // track could reopen at 0.5 s on the clock and its second stretch would land too early.
        audio.manual_clock().advance(2s);
        audio.configure(first_devices());
        ASSERT_TRUE(audio.wait_for_input_running());
        ASSERT_TRUE(audio.wait_for_loopback_running());
        ASSERT_TRUE(audio.wait_for_watches(2)) << "both threads watch the server again";
        audio.manual_clock().advance(500ms);
        deliver_mic(mic_after);
        deliver_system(system_after);
    });
    const auto diagnostics = ::testing::internal::GetCapturedStderr();
    for (const auto* line :
        { "mic stream error: Connection terminated\n", "system sound stream error: Connection terminated\n",
            "mic stream back: fake-mic\n", "system sound stream back\n" }) {
        EXPECT_THAT(diagnostics, HasSubstr(line));
    }
    // The two threads may write in either order, so the lines are looked up one by one and then
    // counted. Four newlines mean that the repeated failed tries added no lines of their own.
    EXPECT_EQ(std::count(diagnostics.begin(), diagnostics.end(), '\n'), 4) << diagnostics;
    // The moment both tracks return, in frames at 48000: 0.5 s before the loss plus 2 s away is
    // 2.5 s, or 120000 frames. The first stretch ends at 24000, which leaves 96000 frames of
    // silence.
    const std::int64_t back = 48000 * 5 / 2;
    const Stretch mic[] = { { mic_before, 1, 48000, 0 }, { mic_after, 1, 48000, back } };
    const Stretch output[] = { { system_before, 1, 48000, 0 }, { system_after, 1, 48000, back } };
    EXPECT_EQ(file, reference_meeting_file(mic, output));
}

// A stop while the tracks wait for the sound server to come back ends the recording at once,
// with what it has.
TEST_F(DeviceFollowing, AStopWhileTheServerIsAwayEndsTheRecordingWithWhatItHas)
{
    const auto mic = float_ramp(30000, 0.00003f);
    const auto system = float_ramp(30000);
    // Started directly and not through record, because this test needs the stop itself to happen
    // while the server is away.
    ASSERT_TRUE(start_record(state.recording, audio));
    ASSERT_TRUE(audio.wait_for_input_running());
    ASSERT_TRUE(audio.wait_for_loopback_running());
    deliver_mic(mic);
    deliver_system(system);
    ::testing::internal::CaptureStderr();
    lose_the_server();
    // Stopped on another thread so that this one can put a time limit on it and say what went
    // wrong.
    auto stopping = std::async(std::launch::async, [this] { return stop_capture(state.recording); });
    ASSERT_EQ(stopping.wait_for(10s), std::future_status::ready) << "the stop waited for the server";
    // The text is not compared here, but the capture has to be ended, since GoogleTest allows only
    // one stderr capture at a time.
    static_cast<void>(::testing::internal::GetCapturedStderr());
    EXPECT_EQ(testing::finished(stopping.get()), reference_meeting_file(mic, 1, 48000, system, 48000));
    // Checked without waiting: the streams must already be released when the stop returns. Refused
    // opens never create a stream and so do not count.
    EXPECT_EQ(audio.live_streams(), 0);
}

} // namespace
} // namespace mirvo
