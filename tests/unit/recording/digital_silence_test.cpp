/*
 * Checks which blocks count as digital silence: those whose samples all lie within one 16-bit step
 * of the format's zero. One test feeds raw device bytes in three sample formats, the other feeds
 * loopback channels as separate float spans. Both are tables of named cases, and the name is
 * printed when a case fails.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recording/digital_silence.hpp"
#include "unit/recording/fake_audio_layer.hpp"

namespace mirvo::testing {
namespace {

// One i16 step on the float scale. It is a power of two, so float holds it exactly and the limit
// can be tested on the value itself.
constexpr float ONE_STEP = 1.0f / 32768.0f;

// A block of `length` quiet samples with `sample` at `at`.
template<typename Sample>
std::vector<std::byte> block_with(Sample quiet, Sample sample, std::size_t at, std::size_t length = 1000)
{
    // `at` must be below `length`; with the default 1000, 999 is the last sample. Callers name the
    // sample type, since plain literals would make it int.
    std::vector<Sample> values(length, quiet);
    values[at] = sample;
    return bytes_of(std::span<const Sample>(values));
}

TEST(DigitalSilence, EverySampleWithinOneStepOfSixteenBits)
{
    struct Case {
        std::string name;
        SampleFormat format;
        std::vector<std::byte> block;
        bool silent;
    };
    // The very next float after the limit, so even the smallest excess must count as sound.
    const float above_step = std::nextafter(ONE_STEP, 1.0f);
    // Zero for u16 is 32768, so 32767 and 32769 are silent while 32766 and 32770 are not. The odd
    // sample sits at the start, inside or at the very end, so a scan that leaves out part of a
    // block fails. NaN must count as sound although every ordered comparison with it is false.
    const std::vector<Case> cases = {
        { "empty", SampleFormat::i16, {}, true },
        { "i16 -1", SampleFormat::i16, block_with<std::int16_t>(0, -1, 999), true },
        { "i16 1", SampleFormat::i16, block_with<std::int16_t>(0, 1, 0), true },
        { "i16 2 at the end", SampleFormat::i16, block_with<std::int16_t>(0, 2, 999), false },
        { "i16 -2 in the middle", SampleFormat::i16, block_with<std::int16_t>(1, -2, 500), false },
        { "i16 full scale", SampleFormat::i16, block_with<std::int16_t>(0, -32768, 3), false },
        { "u16 32767 and 32769", SampleFormat::u16, block_with<std::uint16_t>(32767, 32769, 10), true },
        { "u16 32766", SampleFormat::u16, block_with<std::uint16_t>(32768, 32766, 999), false },
        { "u16 32770", SampleFormat::u16, block_with<std::uint16_t>(32768, 32770, 64), false },
        { "u16 zero is full scale", SampleFormat::u16, block_with<std::uint16_t>(32768, 0, 1), false },
        { "f32 one step either way", SampleFormat::f32, block_with<float>(-ONE_STEP, ONE_STEP, 7), true },
        { "f32 above one step", SampleFormat::f32, block_with<float>(0.0f, above_step, 999), false },
        { "f32 below minus one step", SampleFormat::f32, block_with<float>(0.0f, -above_step, 63), false },
        { "f32 NaN", SampleFormat::f32, block_with<float>(0.0f, std::numeric_limits<float>::quiet_NaN(), 128), false },
        { "f32 beyond full scale", SampleFormat::f32, block_with<float>(0.0f, 1.5f, 200), false },
    };
    for (const auto& test : cases)
        EXPECT_EQ(is_digital_silence(test.format, test.block), test.silent) << test.name;
}

// The shortest channel sets the number of frames: with 480 and 481 samples, the 0.5 at index 480
// is ignored, while 0.01 at index 479 is sound.
TEST(DigitalSilence, LoopbackBlocksCountTheFramesEveryChannelHolds)
{
    const std::vector<float> quiet(480, ONE_STEP);
    std::vector<float> loud_last = quiet;
    loud_last.back() = 0.01f;
    std::vector<float> loud_beyond(481, 0.0f);
    loud_beyond.back() = 0.5f; // past the other channel's end: not part of the recording
    struct Case {
        std::string name;
        // Spans do not own their samples; the vectors above must outlive the cases and keep their
        // size.
        std::vector<std::span<const float>> channels;
        bool silent;
    };
    const std::vector<Case> cases = {
        { "no channels", {}, true },
        { "quiet channels", { quiet, quiet }, true },
        { "sound in the second channel's last frame", { quiet, loud_last }, false },
        { "sound only beyond the shorter channel", { quiet, loud_beyond }, true },
    };
    for (const auto& test : cases)
        EXPECT_EQ(is_digital_silence(test.channels), test.silent) << test.name;
}

} // namespace
} // namespace mirvo::testing
