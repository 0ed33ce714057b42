#pragma once

#include "platform/audio_layer.hpp"

namespace mirvo {

// The audio layer on Windows' shared-mode audio (WASAPI). The microphone is the default capture
// endpoint, recorded at its mix format; the system sound is the loopback of the default render
// endpoint (or what the build chose in its place: system_sound_endpoint.hpp). Each stream and
// the device watch run on a thread of their own with COM of their own, and a stream stays on the
// endpoint it was opened on: the recording moves to a new default itself. The layer holds
// nothing: every call finds what it needs anew.
class WasapiAudioLayer final : public AudioLayer {
public:
    std::optional<InputDevice> default_input_device() override;
    std::expected<InputConfig, std::string> default_input_config(const InputDevice& device) override;
    std::expected<std::unique_ptr<InputStream>, std::string> open_input_stream(const InputDevice& device,
        const StreamConfig& config, SampleFormat format, InputDataCallback on_data,
        StreamErrorCallback on_error) override;
    std::expected<std::unique_ptr<LoopbackCapture>, std::string> open_output_loopback(
        LoopbackBlockCallback on_block, StreamErrorCallback on_error) override;
    std::expected<std::unique_ptr<DeviceWatch>, std::string> watch_devices(DeviceEventCallback on_event) override;
};

} // namespace mirvo
