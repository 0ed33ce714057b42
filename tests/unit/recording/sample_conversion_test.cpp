/*
 * Checks how raw device blocks become float samples, and how separate channels become one.
 * Microphone blocks are bytes in one of three accepted formats: sample_count tells how many whole
 * samples a block holds, and convert_samples fills a buffer from a chosen sample on. Channels held
 * apart are averaged frame by frame, with frame_count giving the size of the result. In both cases
 * the caller sizes the output first, and values beyond 1 are passed on without limiting.
 */
#include <cstdint>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "recording/sample_conversion.hpp"
#include "unit/recording/fake_audio_layer.hpp"

namespace mirvo {
namespace {

using testing::bytes_of;
using ::testing::ElementsAreArray;

std::vector<float> converted(SampleFormat format, std::span<const std::byte> block, std::size_t first = 0)
{
    // The size of the output decides how much is converted. first counts samples, not bytes, and
    // must not exceed the number in the block, or the unsigned subtraction wraps.
    std::vector<float> samples(sample_count(format, block) - first);
    convert_samples(format, block, first, samples);
    return samples;
}

TEST(MicrophoneConversion, ConvertsEachAcceptedFormatAsItsFormulaSays)
{
    struct Case {
        const char* name;
        SampleFormat format;
        std::vector<std::byte> block;
        std::vector<float> stored;
    };
    // Both integer formats divide by 32768, the unsigned one after moving its middle to zero:
    // 65535 - 32768 is 32767, and 32767 / 32768 is 0.999969482421875. Floats are kept as they
    // come.
    const Case cases[] = {
        { "signed 16-bit", SampleFormat::i16, bytes_of<std::int16_t>({ -32768, 0, 32767 }),
            { -1.0f, 0.0f, 0.999969482421875f } },
        { "unsigned 16-bit", SampleFormat::u16, bytes_of<std::uint16_t>({ 0, 32768, 65535 }),
            { -1.0f, 0.0f, 0.999969482421875f } },
        { "float, beyond the range", SampleFormat::f32, bytes_of<float>({ 1.5f, -0.25f, -3.0f }),
            { 1.5f, -0.25f, -3.0f } },
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        EXPECT_TRUE(is_accepted_format(item.format));
        EXPECT_THAT(converted(item.format, item.block), ElementsAreArray(item.stored));
    }
}

TEST(MicrophoneConversion, ReadsAPieceFromAnyOffsetAndIgnoresATrailingPartOfASample)
{
    auto block = bytes_of<std::int16_t>({ 16384, -16384, 8192 });
    // Seven bytes now: three whole samples and half of another, which is not counted. Starting at
    // sample 1 gives -16384 / 32768 and 8192 / 32768.
    block.push_back(std::byte { 0x7F });
    EXPECT_EQ(sample_count(SampleFormat::i16, block), 3u);
    EXPECT_THAT(converted(SampleFormat::i16, block, 1), ElementsAreArray({ -0.5f, 0.25f }));
    // A block whose samples do not lie on their natural alignment.
    std::vector<std::byte> shifted(1);
    const auto floats = bytes_of<float>({ 0.75f, -0.125f });
    shifted.insert(shifted.end(), floats.begin(), floats.end());
    // The floats start one byte into the buffer, so they have to be copied out bytewise; reading
    // them through a float pointer would need proper alignment.
    EXPECT_THAT(converted(SampleFormat::f32, std::span(shifted).subspan(1)), ElementsAreArray({ 0.75f, -0.125f }));
}

TEST(MicrophoneConversion, RefusesEveryOtherFormat)
{
    // Being close to an accepted format does not help: 64-bit floats and 32-bit integers are
    // refused like the rest.
    for (auto format : { SampleFormat::i8, SampleFormat::i24, SampleFormat::i32, SampleFormat::i64, SampleFormat::u8,
             SampleFormat::u32, SampleFormat::f64 }) {
        EXPECT_FALSE(is_accepted_format(format));
    }
}

TEST(ChannelAverage, AveragesEveryFrameThatAllChannelsHold)
{
    struct Case {
        const char* name;
        std::vector<std::vector<float>> channels;
        std::vector<float> stored;
    };
    // The expected 0.3 is written as the sum from zero in single precision, to match to the last
    // bit. Unlike downmix_to_mono, which divides a short last frame by the full count, a frame
    // missing from one channel is dropped: 480 and 479 samples give 479.
    const Case cases[] = {
        { "two channels", { { 0.5f, 0.5f }, { -0.5f, 0.1f } }, { 0.0f, (0.0f + 0.5f + 0.1f) / 2.0f } },
        { "one channel unchanged", { { 0.25f, -1.5f, 0.75f } }, { 0.25f, -1.5f, 0.75f } },
        { "nothing is limited", { { 1.5f, -2.0f }, { 1.5f, -1.0f } }, { 1.5f, -1.5f } },
        { "a shorter channel cuts the block", { { 0.2f, 0.4f, 0.6f }, { 0.2f } }, { 0.2f } },
        { "480 and 479 samples", { std::vector<float>(480, 0.5f), std::vector<float>(479, 0.5f) },
            std::vector<float>(479, 0.5f) },
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        // The views point into item.channels and copy no samples.
        std::vector<std::span<const float>> views(item.channels.begin(), item.channels.end());
        std::vector<float> mono(frame_count(views));
        average_channels(views, 0, mono);
        EXPECT_THAT(mono, ElementsAreArray(item.stored));
    }
    // Confirms that the expression used as the expected value above really is about 0.3.
    EXPECT_FLOAT_EQ((0.0f + 0.5f + 0.1f) / 2.0f, 0.3f);
}

// The shortest of no channels has no natural value, so this case needs an answer of its own.
TEST(ChannelAverage, ABlockWithoutChannelsBringsNoFrames) { EXPECT_EQ(frame_count({}), 0u); }

} // namespace
} // namespace mirvo
