/*
 * Pins down the arithmetic of the steps that turn captured sound into a 16-bit mono WAV file:
 * averaging channels, linear resampling, mixing two tracks and encoding. The steps run one at a
 * time on inputs small enough to work out by hand, often with exact float comparison, since
 * another order of operations or another precision could change the bytes. The single-pass
 * pcm16_of_mix is then held to the result of mixed_sample followed by pcm16_sample. Two helpers
 * read little-endian numbers back out of the finished bytes.
 */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "recording/wav_format.hpp"
#include "support/sample_reference.hpp"
#include "support/wav_reference.hpp"

namespace mirvo {
namespace {

using ::testing::ElementsAre;
using ::testing::FloatEq;
using ::testing::IsEmpty;

constexpr float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();

std::int16_t sample_of(const std::vector<std::uint8_t>& file, std::size_t index)
{
    // Samples follow the 44-byte header, two bytes apiece with the low byte first, so sample 1
    // lies at bytes 46 and 47. FF FF joins to 65535, which the cast turns into -1.
    const auto at = WAV_HEADER_SIZE + 2 * index;
    return static_cast<std::int16_t>(file.at(at) | (file.at(at + 1) << 8));
}

std::uint32_t u32_at(const std::vector<std::uint8_t>& file, std::size_t at)
{
    // The top byte is widened to unsigned before the shift; as a promoted int, a byte of 0x80 or
    // more would land in the sign bit.
    return file.at(at) | (file.at(at + 1) << 8) | (file.at(at + 2) << 16) | (std::uint32_t(file.at(at + 3)) << 24);
}

TEST(DownmixToMono, AveragesEachFrameAndDividesAShortLastFrameByTheFullCount)
{
    EXPECT_THAT(downmix_to_mono(std::vector { 0.2f, 0.4f, 0.6f }, 2), ElementsAre(FloatEq(0.3f), FloatEq(0.3f)));
    // 18 / 3 is 6. The lone 1.5 is divided by the three channels, not by the one sample present,
    // and gives 0.5.
    EXPECT_THAT(downmix_to_mono(std::vector { 3.0f, 6.0f, 9.0f, 1.5f }, 3), ElementsAre(6.0f, 0.5f));
}

TEST(DownmixToMono, SumsInOrderFromZeroInSinglePrecision)
{
    // 1e8 + 1 - 1e8 is 0 in single precision, 1 in exact arithmetic.
    const auto mono = downmix_to_mono(std::vector { 1e8f, 1.0f, -1e8f }, 3);
    // Floats near 1e8 lie 8 apart, so adding 1 changes nothing. A sum kept in double would give
    // 1/3 here.
    EXPECT_THAT(mono, ElementsAre(0.0f));
}

TEST(DownmixToMono, LeavesZeroOrOneChannelAsItIs)
{
    const std::vector samples { 0.1f, -0.2f, 0.3f };
    EXPECT_EQ(downmix_to_mono(samples, 0), samples);
    EXPECT_EQ(downmix_to_mono(samples, 1), samples);
    EXPECT_THAT(downmix_to_mono({}, 2), IsEmpty());
}

TEST(ResampleLinear, LeavesEqualRatesAndEmptyTracksAsTheyAre)
{
    // The values show that nothing is computed at equal rates: the step from 3e38 to -3e38
    // overflows a float, so a blend would spoil it. NaN never equals itself, hence the check
    // element by element.
    const std::vector samples { 0.5f, NOT_A_NUMBER, 3e38f, -3e38f };
    const auto same = resample_linear(samples, 48000, 48000);
    ASSERT_EQ(same.size(), 4u);
    EXPECT_EQ(same[0], 0.5f);
    EXPECT_TRUE(std::isnan(same[1]));
    EXPECT_EQ(same[3], -3e38f);
    EXPECT_THAT(resample_linear({}, 44100, 48000), IsEmpty());
}

TEST(ResampleLinear, InterpolatesUpAndRepeatsTheLastSample)
{
    // Output i lies at input position i / 2. Positions 1 and 1.5 have no next sample to blend
    // with, so both give the last one.
    EXPECT_THAT(resample_linear(std::vector { 0.0f, 1.0f }, 24000, 48000), ElementsAre(0.0f, 0.5f, 1.0f, 1.0f));
}

TEST(ResampleLinear, PicksSamplesDownAndTruncatesTheLength)
{
    // Output i reads input 2 * i without averaging what lies between. The length is cut, not
    // rounded: one sample at half the rate is 0.5, hence none.
    EXPECT_THAT(resample_linear(std::vector { 0.0f, 1.0f, 2.0f, 3.0f }, 96000, 48000), ElementsAre(0.0f, 2.0f));
    EXPECT_THAT(resample_linear(std::vector { 0.7f }, 96000, 48000), IsEmpty());
}

TEST(ResampleLinear, OneSecondAt44100BecomesExactlyOneSecondAt48000)
{
    const std::vector<float> second(44100, 0.25f);
    const auto resampled = resample_linear(second, 44100, 48000);
    EXPECT_EQ(resampled.size(), 48000u);
    EXPECT_EQ(resampled.front(), 0.25f);
    EXPECT_EQ(resampled.back(), 0.25f);
}

TEST(ResampleLinear, ComputesTheFractionInDoubleAndTheBlendInSinglePrecision)
{
    // At 44100 -> 48000 output 1 lies at 0.91875 of the way; the blend is (b - a) * frac + a in floats.
    const auto resampled = resample_linear(std::vector { 0.1f, 0.7f, 0.2f }, 44100, 48000);
    ASSERT_EQ(resampled.size(), 3u);
    // Output 1 lies at input position 0.91875, between samples 0 and 1. The position is worked out
    // in double and narrowed once, and the comparison below is exact, so a rearranged blend could
    // fail it.
    const float fraction = static_cast<float>(1.0 / (48000.0 / 44100.0));
    EXPECT_EQ(resampled[1], (0.7f - 0.1f) * fraction + 0.1f);
}

TEST(ResampleLinear, AZeroRateHasNoTimeToMapAndGivesNothing)
{
    EXPECT_THAT(resample_linear(std::vector { 0.1f, 0.2f }, 0, 48000), IsEmpty());
    EXPECT_THAT(resample_linear(std::vector { 0.1f, 0.2f }, 48000, 0), IsEmpty());
}

TEST(MixTracks, AddsAndLimitsToPlusMinusOneLeavingNaN)
{
    // The first two sums are 1.3 and -1.3 and get limited. NaN passes through the mix and becomes
    // zero in the encoder.
    const auto mixed
        = mix_tracks(std::vector { 0.8f, -0.7f, 0.25f, NOT_A_NUMBER }, std::vector { 0.5f, -0.6f, 0.25f, 0.1f });
    ASSERT_EQ(mixed.size(), 4u);
    EXPECT_EQ(mixed[0], 1.0f);
    EXPECT_EQ(mixed[1], -1.0f);
    EXPECT_EQ(mixed[2], 0.5f);
    EXPECT_TRUE(std::isnan(mixed[3]));
}

TEST(MixTracks, RunsAsLongAsTheLongerTrackWithSilenceAfterTheShorter)
{
    const std::vector<float> mic(30000, 0.25f);
    const std::vector<float> system(50000, 0.125f);
    const auto mixed = mix_tracks(mic, system);
    ASSERT_EQ(mixed.size(), 50000u);
    // The microphone's last sample is 29999; from 30000 on the system track stands alone. The
    // values are exact in binary, so the sums can be compared exactly.
    EXPECT_EQ(mixed[29999], 0.375f);
    EXPECT_EQ(mixed[30000], 0.125f);
    EXPECT_EQ(mixed[49999], 0.125f);
    EXPECT_EQ(mix_tracks(system, mic).size(), 50000u);
}

TEST(EncodeWav16, WritesTheFortyFourByteHeaderWithBothSizes)
{
    const auto file = encode_wav16(std::vector<float>(3, 0.0f));
    ASSERT_TRUE(file);
    // Three samples make 6 data bytes, and the first size field counts 36 header bytes more: 42.
    // 80 BB 00 00 is the rate 48000, and 00 77 01 00 is 96000 bytes per second, two for each
    // sample.
    const std::vector<std::uint8_t> expected {
        'R',
        'I',
        'F',
        'F',
        42,
        0,
        0,
        0,
        'W',
        'A',
        'V',
        'E',
        'f',
        'm',
        't',
        ' ',
        16,
        0,
        0,
        0,
        1,
        0,
        1,
        0,
        0x80,
        0xBB,
        0,
        0,
        0x00,
        0x77,
        0x01,
        0,
        2,
        0,
        16,
        0,
        'd',
        'a',
        't',
        'a',
        6,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
    };
    EXPECT_EQ(*file, expected);
}

TEST(EncodeWav16, TruncatesClampsAndWritesNaNAsZero)
{
    struct Case {
        float sample;
        std::int16_t written;
    };
    // The scale is 32767 on both sides and the fraction is dropped towards zero: 0.5 gives
    // 16383.5, written as 16383. Clamping comes first, so -7 ends at -32767 and -32768 is not
    // reached.
    const std::vector<Case> cases {
        { 0.5f, 16383 },
        { 0.99999f, 32766 },
        { -0.99999f, -32766 },
        { 1.0f, 32767 },
        { -1.0f, -32767 },
        { 7.0f, 32767 },
        { -7.0f, -32767 },
        { std::numeric_limits<float>::infinity(), 32767 },
        { -std::numeric_limits<float>::infinity(), -32767 },
        { NOT_A_NUMBER, 0 },
        { -0.0f, 0 },
        { 1.0f / 65534.0f, 0 },
    };
    std::vector<float> samples;
    for (const auto& c : cases)
        samples.push_back(c.sample);
    const auto file = encode_wav16(samples);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->size(), 44 + 2 * cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(sample_of(*file, i), cases[i].written) << "sample " << cases[i].sample;
}

// The single pass converts a mix with a formula of its own; it must agree with the steps for
// every float, the edges of -1 and 1, infinities and NaNs included.
TEST(Pcm16OfMix, AgreesWithMixingThenEncoding)
{
    std::vector<float> values { 1.0f, -1.0f, std::nextafter(1.0f, 2.0f), std::nextafter(-1.0f, -2.0f), 0.0f, -0.0f,
        std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), NOT_A_NUMBER };
    // Steps through the bit patterns of all floats, taking one in 4093, about a million values.
    // The counter has 64 bits because a 32-bit one could never exceed the limit and end the loop.
    for (std::uint64_t bits = 0; bits <= 0xFFFFFFFF; bits += 4093) {
        float value;
        const auto pattern = static_cast<std::uint32_t>(bits);
        std::memcpy(&value, &pattern, sizeof value);
        values.push_back(value);
    }
    // The second operand moves the sum across the limits at other values. ASSERT stops at the
    // first mismatch instead of printing millions.
    for (const float mic : { 0.0f, 0.5f, -0.25f, 1e-30f })
        for (const float value : values)
            ASSERT_EQ(pcm16_of_mix(mic, value), pcm16_sample(mixed_sample(mic, value))) << mic << " + " << value;
}

TEST(EncodeWav16, AnEmptyTrackIsAHeaderAlone)
{
    const auto file = encode_wav16({});
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(), 44u);
    EXPECT_EQ(u32_at(*file, 4), 36u);
    EXPECT_EQ(u32_at(*file, 40), 0u);
}

TEST(WavFormat, TheLongestFileStillFitsItsSizeFields)
{
    std::vector<std::uint8_t> header(WAV_HEADER_SIZE);
    // The header is written for a sample count alone, so no 4 GB of sound is needed. The data size
    // 4,294,967,258 means 2,147,483,629 samples; one more would bring the first size field to
    // 4,294,967,296, one past 32 bits.
    write_wav_header(std::span(header).first<WAV_HEADER_SIZE>(), MAX_WAV_SAMPLES);
    EXPECT_EQ(u32_at(header, 4), 4'294'967'294u);
    EXPECT_EQ(u32_at(header, 40), 4'294'967'258u);
    EXPECT_GT(36 + 2 * (MAX_WAV_SAMPLES + 1), std::size_t { 0xFFFFFFFF });
}

} // namespace
} // namespace mirvo
