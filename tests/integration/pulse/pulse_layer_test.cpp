/*
 * Checks the PulseAudio layer and its helpers for formats and names. The PulseFormat and
 * PulseDefaults tests need no server, while each PulseLayer test gets its own through the fixture
 * and asserts that it is up before going on. Most expected values there are not fixed: the test
 * asks the server through the rig, turns the answer into the delivered format where needed, and
 * compares that with what the layer says.
 */
#include <cstdlib>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "integration/pulse/pulse_rig_session.hpp"
#include "platform/linux/audio/pulse_audio_layer.hpp"
#include "platform/linux/audio/pulse_format.hpp"
#include "platform/linux/audio/pulse_queries.hpp"

namespace mirvo {
namespace {

using testing::PulseRigSession;

// Sources of 8 or 16 bits, A-law and u-law included, come as i16; wider integers and floats come
// as f32, which i16 could not hold without loss. Byte order makes no difference to the choice.
TEST(PulseFormat, DeliversEverySourceFormatAsOneTheRecordingAccepts)
{
    struct Case {
        pa_sample_format_t native;
        SampleFormat delivered;
    };
    const Case cases[] = {
        { PA_SAMPLE_S16LE, SampleFormat::i16 },
        { PA_SAMPLE_S16BE, SampleFormat::i16 },
        { PA_SAMPLE_U8, SampleFormat::i16 },
        { PA_SAMPLE_ALAW, SampleFormat::i16 },
        { PA_SAMPLE_ULAW, SampleFormat::i16 },
        { PA_SAMPLE_FLOAT32LE, SampleFormat::f32 },
        { PA_SAMPLE_FLOAT32BE, SampleFormat::f32 },
        { PA_SAMPLE_S32LE, SampleFormat::f32 },
        { PA_SAMPLE_S32BE, SampleFormat::f32 },
        { PA_SAMPLE_S24LE, SampleFormat::f32 },
        { PA_SAMPLE_S24BE, SampleFormat::f32 },
        { PA_SAMPLE_S24_32LE, SampleFormat::f32 },
        { PA_SAMPLE_S24_32BE, SampleFormat::f32 },
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(pa_sample_format_to_string(item.native));
        EXPECT_EQ(accepted_format_for(item.native), item.delivered);
        // The two mappings must fit together: a format the first one hands out has to be one the
        // second can ask the server for.
        EXPECT_TRUE(pulse_format_for(item.delivered));
    }
    // An unknown format gives an empty answer, not a default; delivered_format() below depends on
    // that.
    EXPECT_FALSE(accepted_format_for(PA_SAMPLE_INVALID));
    // NE is the byte order of the host. An S16BE source maps to i16 and i16 to S16NE, so the
    // samples arrive in native order whatever the source uses.
    EXPECT_EQ(pulse_format_for(SampleFormat::i16), PA_SAMPLE_S16NE);
    EXPECT_EQ(pulse_format_for(SampleFormat::f32), PA_SAMPLE_FLOAT32NE);
    // These two have no counterpart here, even though an S32 source is accepted: it is delivered
    // as f32, not i32.
    EXPECT_FALSE(pulse_format_for(SampleFormat::u16));
    EXPECT_FALSE(pulse_format_for(SampleFormat::i32));
}

// The configuration the layer answers for a source is the spec the server reports for it (as
// pactl reads it), in the form the server will deliver: PipeWire reports float32 where
// PulseAudio keeps a sink's own format, and its own rate for a remapped source.
SampleFormat delivered_format(const std::string& reported)
{
    // pa_parse_sample_format() gives PA_SAMPLE_INVALID for a name it does not know, so a bad
    // report ends up as an empty format.
    const auto format = accepted_format_for(pa_parse_sample_format(reported.c_str()));
    EXPECT_TRUE(format) << reported;
    // u16 is not among the delivered formats in the table above, so the caller's comparison fails
    // as well, with no exception from an empty optional.
    return format.value_or(SampleFormat::u16);
}

TEST(PulseDefaults, APlaceholderNameIsNoDevice)
{
    // PipeWire's pulse server names these when it has no output or no input at all.
    EXPECT_FALSE(names_a_device("@DEFAULT_SINK@"));
    EXPECT_FALSE(names_a_device("@DEFAULT_SOURCE@"));
    EXPECT_FALSE(names_a_device(""));
    EXPECT_TRUE(names_a_device("speakers"));
    EXPECT_TRUE(names_a_device("alsa_output.pci-0000_00_1f.3.analog-stereo"));
    // Only the placeholders are refused: a leading @ alone does not rule a name out.
    EXPECT_TRUE(names_a_device("@"));
}

class PulseLayer : public ::testing::Test {
protected:
    // Declared before the layer on purpose: the server is up and PULSE_SERVER set when the layer
    // is built, and the layer is destroyed while the server still runs.
    PulseRigSession rig { { "--mic-format", "s16le", "--mic-channels", "2", "--mic-rate", "44100" } };
    PulseAudioLayer audio { testing::TEST_SOUND_NAMES };
};

TEST_F(PulseLayer, RunsOnTheServerOfTheLeg)
{
    ASSERT_TRUE(rig.is_up());
    const char* leg = std::getenv("MIRVO_SOUND_SERVER");
    // With the variable unset, leg is null and the right side false, so the test expects a server
    // other than PipeWire. The null check has to come first, as a string_view cannot be made from
    // a null pointer.
    EXPECT_EQ(rig.on_pipewire(), leg && std::string_view(leg) == "pipewire") << rig.server_name();
}

TEST_F(PulseLayer, TheDefaultSourceIsTheMicrophoneWithTheConfigurationTheServerReports)
{
    ASSERT_TRUE(rig.is_up());
    const auto reported = rig.source_facts("mic");
    // source_facts() gives zero channels for a source it does not find, so this also proves that
    // the microphone is listed before its facts are used.
    ASSERT_EQ(reported.channels, 2);
    const auto device = audio.default_input_device();
    ASSERT_TRUE(device);
    EXPECT_EQ(device->id, "mic");
    const auto config = audio.default_input_config(*device);
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->channels, 2u);
    EXPECT_EQ(config->sample_rate, reported.rate);
    EXPECT_EQ(config->format, delivered_format(reported.format));
}

TEST_F(PulseLayer, ReportsEachSourceFormatAsTheServerWillDeliverIt)
{
    ASSERT_TRUE(rig.is_up());
    for (const char* format : { "u8", "s24le", "s32le", "float32le" }) {
        SCOPED_TRACE(format);
        const std::string sink = std::string("probe_") + format;
        // Each round adds a sink of its own, such as probe_u8, whose monitor probe_u8.monitor is
        // the source examined. Nothing is unloaded, since the sinks go with the private server.
        ASSERT_EQ(std::system(("pactl load-module module-null-sink sink_name=" + sink + " format=" + format
                      + " rate=32000 channels=1 >/dev/null")
                                  .c_str()),
            0);
        const auto reported = rig.source_facts(sink + ".monitor");
        ASSERT_EQ(reported.channels, 1);
        const auto config = audio.default_input_config(InputDevice { sink + ".monitor" });
        ASSERT_TRUE(config) << config.error();
        EXPECT_EQ(config->format, delivered_format(reported.format));
        EXPECT_EQ(config->sample_rate, reported.rate);
        EXPECT_EQ(config->channels, 1u);
    }
}

TEST_F(PulseLayer, AMonitorAsDefaultSourceIsNoMicrophone)
{
    ASSERT_TRUE(rig.is_up());
    // Waits until the server reports the new default; without that the layer could still be told
    // of the old one.
    ASSERT_TRUE(rig.set_default_source("speakers.monitor"));
    EXPECT_FALSE(audio.default_input_device());
}

TEST_F(PulseLayer, RefusesWhatItCannotOpen)
{
    ASSERT_TRUE(rig.is_up());
    const StreamConfig config { 1, 48000 };
    auto unknown = audio.open_input_stream(
        InputDevice { "no-such-source" }, config, SampleFormat::f32, [](std::span<const std::byte>) {},
        [](std::string_view) {});
    // A stream that may not be moved is bound to the source it names: both servers refuse one
    // they do not have (PipeWire's would otherwise link it to the default source instead).
    EXPECT_FALSE(unknown);
    // This source exists, so what is left to refuse is the sample format, for which
    // pulse_format_for() has no answer.
    auto unsigned16 = audio.open_input_stream(
        InputDevice { "mic" }, config, SampleFormat::u16, [](std::span<const std::byte>) {}, [](std::string_view) {});
    EXPECT_FALSE(unsigned16);
}

TEST_F(PulseLayer, TheServerListsTheRecordingUnderTheNamesTheLayerIsGiven)
{
    ASSERT_TRUE(rig.is_up());
    // The handle must stay in scope while the server is asked, and the stream is expected in the
    // list without having been started.
    auto loopback = audio.open_output_loopback([](std::span<const std::span<const float>>) {}, [](std::string_view) {});
    ASSERT_TRUE(loopback) << loopback.error();
    const auto listed = rig.source_outputs();
    EXPECT_NE(listed.find("application.name = \"layer under test\""), std::string::npos) << listed;
    EXPECT_NE(listed.find("media.name = \"stream under test\""), std::string::npos) << listed;
}

TEST_F(PulseLayer, TheLoopbackRunsAtTheOutputsOwnRate)
{
    ASSERT_TRUE(rig.is_up());
    auto loopback = audio.open_output_loopback([](std::span<const std::span<const float>>) {}, [](std::string_view) {});
    ASSERT_TRUE(loopback) << loopback.error();
    // What a sink plays is recorded from its monitor, so the monitor's rate is the one to compare
    // with.
    EXPECT_EQ((*loopback)->sample_rate(), rig.source_facts("speakers.monitor").rate);
    EXPECT_TRUE((*loopback)->start());
    EXPECT_TRUE((*loopback)->stop());
}

} // namespace
} // namespace mirvo
