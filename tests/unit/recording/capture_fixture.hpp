#pragma once

#include <functional>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/state_commands.hpp"
#include "recording/recording_control.hpp"
#include "unit/recording/fake_audio_layer.hpp"

namespace mirvo::testing {

// Recordings on a fake layer. The layer outlives the state, and a test that fails half way
// leaves no capture thread behind.
struct CaptureFixture : ::testing::Test {
    FakeAudioLayer audio;
    AppState state;

    ~CaptureFixture() override { static_cast<void>(stop_capture(state.recording)); }

    // Starts a recording, runs `while_recording`, stops it.
    std::expected<CapturedAudio, std::string> record(const std::function<void()>& while_recording)
    {
        EXPECT_TRUE(start_record(state.recording, audio));
        while_recording();
        return stop_capture(state.recording);
    }
};

} // namespace mirvo::testing
