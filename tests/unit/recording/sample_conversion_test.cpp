#include <chrono>
#include <cstdint>
#include <future>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "recording/sample_conversion.hpp"
#include "unit/recording/fake_audio_layer.hpp"

namespace mirvo {
namespace {

using testing::bytes_of;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

struct ConversionCase {
    const char* name;
    SampleFormat format;
    std::vector<std::byte> block;
    std::vector<float> stored;
};

TEST(MicrophoneConversion, StoresEachAcceptedFormatAsItsFormulaSays)
{
    const ConversionCase cases[] = {
        { "signed 16-bit", SampleFormat::i16, bytes_of<std::int16_t>({ -32768, 0, 32767 }),
            { -1.0f, 0.0f, 0.999969482421875f } },
        { "unsigned 16-bit", SampleFormat::u16, bytes_of<std::uint16_t>({ 0, 32768, 65535 }),
            { -1.0f, 0.0f, 0.999969482421875f } },
        { "float, beyond the range", SampleFormat::f32, bytes_of<float>({ 1.5f, -0.25f, -3.0f }),
            { 1.5f, -0.25f, -3.0f } },
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        auto buffer = std::make_shared<SampleBuffer>();
        auto callback = microphone_callback_for(item.format, buffer);
        ASSERT_TRUE(callback);
        (*callback)(item.block);
        EXPECT_THAT(buffer->samples, ElementsAreArray(item.stored));
    }
}

TEST(MicrophoneConversion, RefusesEveryOtherFormat)
{
    for (auto format : { SampleFormat::i8, SampleFormat::i24, SampleFormat::i32, SampleFormat::i64, SampleFormat::u8,
             SampleFormat::u32, SampleFormat::f64 }) {
        EXPECT_FALSE(microphone_callback_for(format, std::make_shared<SampleBuffer>()));
    }
}

TEST(MicrophoneConversion, AppendsBlocksInOrderOfDeliveryAndIgnoresEmptyOnes)
{
    SampleBuffer buffer;
    append_signed16(buffer, bytes_of<std::int16_t>({ 16384 }));
    append_signed16(buffer, {});
    append_signed16(buffer, bytes_of<std::int16_t>({ -16384, 8192 }));
    EXPECT_THAT(buffer.samples, ElementsAre(0.5f, -0.5f, 0.25f));
}

TEST(MicrophoneConversion, GrowsGeometricallyOverManySmallBlocks)
{
    SampleBuffer buffer;
    const auto block = bytes_of<float>({ 0.1f, 0.2f });
    std::size_t reallocations = 0;
    for (int i = 0; i < 100000; ++i) {
        const auto capacity = buffer.samples.capacity();
        append_float32(buffer, block);
        reallocations += buffer.samples.capacity() != capacity;
    }
    EXPECT_EQ(buffer.samples.size(), 200000u);
    EXPECT_LT(reallocations, 40u);
}

TEST(ChannelAverage, AveragesEveryFrameThatAllChannelsHold)
{
    struct Case {
        const char* name;
        std::vector<std::vector<float>> channels;
        std::vector<float> stored;
    };
    const Case cases[] = {
        { "two channels", { { 0.5f, 0.5f }, { -0.5f, 0.1f } }, { 0.0f, (0.0f + 0.5f + 0.1f) / 2.0f } },
        { "one channel unchanged", { { 0.25f, -1.5f, 0.75f } }, { 0.25f, -1.5f, 0.75f } },
        { "nothing is limited", { { 1.5f, -2.0f }, { 1.5f, -1.0f } }, { 1.5f, -1.5f } },
        { "a shorter channel cuts the block", { { 0.2f, 0.4f, 0.6f }, { 0.2f } }, { 0.2f } },
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        std::vector<std::span<const float>> views(item.channels.begin(), item.channels.end());
        SampleBuffer buffer;
        append_channel_average(buffer, views);
        EXPECT_THAT(buffer.samples, ElementsAreArray(item.stored));
    }
    EXPECT_FLOAT_EQ((0.0f + 0.5f + 0.1f) / 2.0f, 0.3f);
}

TEST(ChannelAverage, UsesTheShortestChannelsLength)
{
    const std::vector<float> left(480, 0.5f);
    const std::vector<float> right(479, 0.5f);
    const std::span<const float> channels[] = { left, right };
    SampleBuffer buffer;
    append_channel_average(buffer, channels);
    EXPECT_EQ(buffer.samples.size(), 479u);
}

TEST(ChannelAverage, NoChannelsAppendsNothingAndTakesNoLock)
{
    SampleBuffer buffer;
    std::unique_lock held(buffer.lock);
    auto done = std::async(std::launch::async, [&buffer] { append_channel_average(buffer, {}); });
    EXPECT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "blocked on the buffer lock";
    held.unlock();
    done.wait();
    EXPECT_TRUE(buffer.samples.empty());
}

} // namespace
} // namespace mirvo
