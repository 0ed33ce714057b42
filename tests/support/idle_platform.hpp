/*
 * Gives tests platform objects that do nothing or report failure at once. The opener and the sleep
 * inhibitor accept calls and drop them, while the audio layer has no input device and refuses each
 * stream. None of them keeps any state.
 */
#pragma once

#include <string_view>

#include "platform/audio_layer.hpp"
#include "platform/opener.hpp"
#include "platform/sleep_inhibitor.hpp"

namespace mirvo::test {

// Stand-ins for a CommandContext's platform pieces that a test does not exercise.
class IgnoringOpener final : public Opener {
public:
    void open(std::string_view) override { }
};

class IgnoringSleepInhibitor final : public SleepInhibitor {
public:
    void hold(std::string_view) override { }
    void release() override { }
};

// The clock and the device watch are not overridden here, so they stay the base class's own.
class NoSoundAudioLayer final : public AudioLayer {
public:
    std::optional<InputDevice> default_input_device() override { return std::nullopt; }
    std::expected<InputConfig, std::string> default_input_config(const InputDevice&) override
    {
        // Reached even with a made-up device, since the argument is not looked at.
        return std::unexpected("no sound in this test");
    }
    std::expected<std::unique_ptr<InputStream>, std::string> open_input_stream(
        const InputDevice&, const StreamConfig&, SampleFormat, InputDataCallback, StreamErrorCallback) override
    {
        return std::unexpected("no sound in this test");
    }
    std::expected<std::unique_ptr<LoopbackCapture>, std::string> open_output_loopback(
        LoopbackBlockCallback, StreamErrorCallback) override
    {
        return std::unexpected("no sound in this test");
    }
};

} // namespace mirvo::test
