/*
 * Checks build_meeting_wav, which makes the whole meeting file in one pass, from the shortest
 * accepted recording to one whose sizes no longer fit the header. Simple inputs are compared with
 * samples worked out by hand. For mixed rates, channel counts and lengths, step_by_step composes
 * the separate steps, and the two results must match byte for byte or fail with the same text. A
 * change to the arithmetic therefore has to be made in both the single pass and the steps.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recording/meeting_wav.hpp"
#include "recording/wav_format.hpp"
#include "support/wav_reference.hpp"

namespace mirvo {
namespace {

using WavResult = std::expected<std::vector<std::uint8_t>, std::string>;

std::int16_t sample_of(const std::vector<std::uint8_t>& file, std::size_t index)
{
    // Two bytes a sample after the header, low byte first; the cast restores the sign.
    const auto at = WAV_HEADER_SIZE + 2 * index;
    return static_cast<std::int16_t>(file.at(at) | (file.at(at + 1) << 8));
}

// The meeting file made the long way: every step on its own, each track a new vector.
WavResult step_by_step(const CapturedAudio& audio)
{
    // The channel count belongs to the microphone alone. The system track is taken as mono and
    // goes straight to resampling.
    const auto mono = downmix_to_mono(audio.mic_samples, audio.channels);
    const auto mic = resample_linear(mono, audio.sample_rate, OUTPUT_SAMPLE_RATE);
    const auto system = resample_linear(audio.system_samples, audio.system_sample_rate, OUTPUT_SAMPLE_RATE);
    // The length is judged after resampling, so the minimum means time and not captured samples.
    // The longer track decides: one long enough track saves a recording whose other track is
    // empty.
    if (std::max(mic.size(), system.size()) < MIN_RECORDING_SAMPLES)
        return std::unexpected("Запись слишком короткая");
    return encode_wav16(mix_tracks(mic, system));
}

CapturedAudio captured(std::vector<float> mic, std::uint32_t rate, std::uint16_t channels, std::vector<float> system,
    std::uint32_t system_rate = 48000)
{
    // The order must match the fields of CapturedAudio, as the braces fill them by position.
    return { std::move(mic), rate, channels, std::move(system), system_rate };
}

TEST(BuildMeetingWav, RefusesFewerThan24000SamplesAndTakesExactly24000)
{
    // Either track alone falls one sample short of the half second that 24000 samples make at
    // 48000.
    EXPECT_EQ(build_meeting_wav(captured(std::vector<float>(23999), 48000, 1, {})),
        WavResult(std::unexpected("Запись слишком короткая")));
    EXPECT_EQ(build_meeting_wav(captured({}, 48000, 1, std::vector<float>(23999))),
        WavResult(std::unexpected("Запись слишком короткая")));
    EXPECT_EQ(build_meeting_wav(captured({}, 48000, 1, {})), WavResult(std::unexpected("Запись слишком короткая")));

    // 44 header bytes and 2 * 24000 bytes of samples make 48044.
    const auto file = build_meeting_wav(captured(std::vector<float>(24000), 48000, 1, {}));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(), 48044u);
}

TEST(BuildMeetingWav, JudgesTheMicrophoneByItsLengthAt48000)
{
    // 22050 samples at 44100 are 24000 at 48000; 22049 fall short.
    EXPECT_TRUE(build_meeting_wav(captured(std::vector<float>(22050), 44100, 1, {})));
    // 22049 samples come to 23998.9 at 48000, which is cut to 23998. The stereo track below holds
    // 23999 frames, one too few.
    EXPECT_FALSE(build_meeting_wav(captured(std::vector<float>(22049), 44100, 1, {})));
    // A stereo track holds half as many frames as samples.
    EXPECT_FALSE(build_meeting_wav(captured(std::vector<float>(47998), 48000, 2, {})));
}

TEST(BuildMeetingWav, PassesOneChannelAt48000Unchanged)
{
    std::vector<float> mic(24000);
    // A ramp from -1.0 to 0.99 in steps of 0.01, repeated every 200 samples, so a shifted, blended
    // or rescaled sample would show.
    for (std::size_t i = 0; i < mic.size(); ++i)
        mic[i] = static_cast<float>(i % 200) / 100.0f - 1.0f;
    const auto file = build_meeting_wav(captured(mic, 48000, 1, {}));
    ASSERT_TRUE(file);
    for (std::size_t i = 0; i < mic.size(); ++i)
        ASSERT_EQ(sample_of(*file, i), static_cast<std::int16_t>(mic[i] * 32767.0f)) << i;
}

TEST(BuildMeetingWav, ClampsTheMixAndWritesNaNAsZero)
{
    // The tracks are 24000 long just to reach the minimum; the cases sit in the first four samples
    // and the rest is silence.
    std::vector<float> mic(24000, 0.0f);
    std::vector<float> system(24000, 0.0f);
    mic[0] = 0.8f, system[0] = 0.5f;
    mic[1] = -0.7f, system[1] = -0.6f;
    mic[2] = 0.99999f;
    mic[3] = std::numeric_limits<float>::quiet_NaN();
    const auto file = build_meeting_wav(captured(mic, 48000, 1, system));
    ASSERT_TRUE(file);
    EXPECT_EQ(sample_of(*file, 0), 32767);
    EXPECT_EQ(sample_of(*file, 1), -32767);
    EXPECT_EQ(sample_of(*file, 2), 32766);
    EXPECT_EQ(sample_of(*file, 3), 0);
}

TEST(BuildMeetingWav, EndsWithTheSystemSoundAloneAfterAShorterMicrophone)
{
    const auto file
        = build_meeting_wav(captured(std::vector<float>(30000, 0.25f), 48000, 1, std::vector<float>(50000, 0.5f)));
    ASSERT_TRUE(file);
    ASSERT_EQ(file->size(), 44u + 2 * 50000);
    // 0.75 * 32767 is 24575.25, written as 24575. One sample later the microphone has ended and
    // 0.5 alone gives 16383.
    EXPECT_EQ(sample_of(*file, 29999), static_cast<std::int16_t>(0.75f * 32767.0f));
    EXPECT_EQ(sample_of(*file, 30000), 16383);
    EXPECT_EQ(sample_of(*file, 49999), 16383);
}

TEST(BuildMeetingWav, BringsA44100HzSystemTrackTo48000)
{
    // One second of output at 44100 is one second in the file, not 0.92 s played too fast.
    std::vector<float> system(44100);
    // Each sample holds its own time in seconds, so a value read from the file tells which moment
    // of the track it came from.
    for (std::size_t i = 0; i < system.size(); ++i)
        system[i] = static_cast<float>(i) / 44100.0f;
    const auto file = build_meeting_wav(captured({}, 48000, 1, system, 44100));
    ASSERT_TRUE(file);
    ASSERT_EQ(file->size(), 44u + 2 * 48000);
    // Half-way through the file is half-way through the track.
    EXPECT_NEAR(sample_of(*file, 24000), 0.5 * 32767, 2);
    // The check above allows a difference of 2; this one allows none.
    EXPECT_EQ(*file, *step_by_step(captured({}, 48000, 1, system, 44100)));
}

TEST(BuildMeetingWav, RefusesAFileWhoseSizeFieldsWouldWrap)
{
    // 44741 samples at 1 Hz would be 2,147,568,000 samples at 48000: refused before any of it is made.
    const auto file = build_meeting_wav(captured(std::vector<float>(44741, 0.1f), 1, 1, {}));
    // The header has room for 2,147,483,629 samples, which this length exceeds by 84,371. The low
    // rate lets a small input ask for a file of over 4 GB.
    EXPECT_EQ(file, WavResult(std::unexpected(std::string(WAV_TOO_LONG_TEXT))));
}

// The single pass must give the bytes of the steps composed, whatever the input.
TEST(BuildMeetingWav, GivesTheBytesOfTheStepsComposed)
{
    struct Case {
        std::size_t mic_length;
        std::uint32_t rate;
        std::uint16_t channels;
        std::size_t system_length;
        std::uint32_t system_rate;
    };
    // The lengths are chosen for their edges: 88201 stereo samples and 150001 in three channels
    // leave a short last frame, an empty track stands on either side, zero channels pass
    // unchanged, and either track may be the longer.
    const std::vector<Case> cases {
        { 48000, 48000, 1, 48000, 48000 },
        { 88200, 44100, 2, 30000, 48000 },
        { 88201, 44100, 2, 60000, 44100 },
        { 44100, 44100, 1, 0, 48000 },
        { 0, 44100, 2, 50000, 44100 },
        { 100000, 96000, 1, 20000, 96000 },
        { 150001, 48000, 3, 26000, 32000 },
        { 60000, 16000, 1, 10000, 22050 },
        { 70001, 22050, 6, 0, 48000 },
        { 30000, 48000, 0, 70000, 48000 },
        { 96000, 48000, 2, 48000, 48000 },
        { 1000, 1000, 1, 3000, 88200 },
    };
    // The fixed seed makes a failing run repeatable with the same standard library.
    std::mt19937 random(20240611);
    // Values beyond 1 make the limiter work on single tracks as well as on sums.
    std::uniform_real_distribution<float> loud(-1.6f, 1.6f);
    const auto fill = [&](std::size_t length) {
        std::vector<float> samples(length);
        for (auto& sample : samples) {
            sample = loud(random);
            // Now and then the values a broken driver delivers.
            switch (random() % 997) {
            // Each special value turns up about once in 997 samples, some 48 times in a track of
            // 48000, so it also meets the blending and averaging of its neighbours.
            case 0:
                sample = std::numeric_limits<float>::quiet_NaN();
                break;
            case 1:
                sample = std::numeric_limits<float>::infinity();
                break;
            case 2:
                sample = -3e38f;
                break;
            case 3:
                sample = -0.0f;
                break;
            }
        }
        return samples;
    };
    for (const auto& c : cases) {
        // Both ways read this one object, so it does not matter which of the two fill calls draws
        // from the generator first.
        const auto audio = captured(fill(c.mic_length), c.rate, c.channels, fill(c.system_length), c.system_rate);
        const auto expected = step_by_step(audio);
        const auto built = build_meeting_wav(audio);
        // Both must succeed or both fail before either result is opened below.
        ASSERT_EQ(built.has_value(), expected.has_value()) << c.mic_length << " at " << c.rate;
        if (built)
            EXPECT_TRUE(*built == *expected) << c.mic_length << " at " << c.rate << ", " << c.channels << " channels";
        else
            EXPECT_EQ(built.error(), expected.error());
    }
}

} // namespace
} // namespace mirvo
