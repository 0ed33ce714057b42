#pragma once

#include <memory>
#include <mutex>

#include "platform/audio_layer.hpp"

namespace mirvo {

// The audio layer of the sound module, loaded when the program first asks for a microphone, so
// that libpulse, libsndfile and its codecs cost nothing until a recording starts. Without the
// module there is no microphone, and every stream fails with a line saying so.
class SoundOnDemand final : public AudioLayer {
public:
    std::optional<InputDevice> default_input_device() override;
    std::expected<InputConfig, std::string> default_input_config(const InputDevice& device) override;
    std::expected<std::unique_ptr<InputStream>, std::string> open_input_stream(const InputDevice& device,
        const StreamConfig& config, SampleFormat format, InputDataCallback on_data,
        StreamErrorCallback on_error) override;
    std::expected<std::unique_ptr<LoopbackCapture>, std::string> open_output_loopback(
        LoopbackBlockCallback on_block, StreamErrorCallback on_error) override;
    std::expected<std::unique_ptr<DeviceWatch>, std::string> watch_devices(DeviceEventCallback on_event) override;

private:
    AudioLayer* loaded(); // null when the module cannot be loaded

    std::once_flag m_loading;
    std::unique_ptr<AudioLayer> m_loaded;
};

} // namespace mirvo
