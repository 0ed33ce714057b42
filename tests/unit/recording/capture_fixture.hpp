#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/state_commands.hpp"
#include "recording/recording_control.hpp"
#include "unit/recording/fake_audio_layer.hpp"
#include "unit/recording/meeting_file_bytes.hpp"

namespace mirvo::testing {

// Recordings on a fake layer. The layer outlives the state, and a test that fails half way
// leaves no capture thread behind.
struct CaptureFixture : ::testing::Test {
    FakeAudioLayer audio;
    AppState state;

    ~CaptureFixture() override { static_cast<void>(stop_capture(state.recording)); }

    // Starts a recording, runs `while_recording`, stops it and completes its file.
    FileBytes record(const std::function<void()>& while_recording, std::size_t max_samples = MAX_WAV_SAMPLES)
    {
        EXPECT_TRUE(start_record(state.recording, audio, {}, launch_thread, max_samples));
        while_recording();
        return finished(stop_capture(state.recording));
    }
};

// Signed 16-bit samples of a ramp, as a device delivers them and as the microphone's callback
// converts them.
struct Signed16Sound {
    std::vector<std::byte> bytes;
    std::vector<float> samples;
};

inline Signed16Sound signed16_sound(std::size_t count, int step = 7)
{
    std::vector<std::int16_t> values(count);
    Signed16Sound sound;
    for (std::size_t i = 0; i < count; ++i) {
        values[i] = static_cast<std::int16_t>(static_cast<int>(i) * step % 20000 - 10000);
        sound.samples.push_back(static_cast<float>(values[i]) / 32768.0f);
    }
    sound.bytes = bytes_of(std::span<const std::int16_t>(values));
    return sound;
}

// One channel of loopback sound: a ramp of floats.
inline std::vector<float> float_ramp(std::size_t count, float step = 0.0001f, float start = -0.5f)
{
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = start + step * static_cast<float>(i % 10000);
    return samples;
}

} // namespace mirvo::testing
