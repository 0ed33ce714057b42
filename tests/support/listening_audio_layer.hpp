#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "platform/audio_layer.hpp"

namespace mirvo::testing {

// A real sound layer (PulseAudio, WASAPI…) that lets a test hear each block both tracks deliver,
// just before the recording gets it, so that the test waits for sound, or notes when it came,
// rather than waiting for a time. Everything else is the wrapped layer's own.
template<class Layer> class ListeningAudioLayer : public AudioLayer {
public:
    template<class... Arguments>
    explicit ListeningAudioLayer(Arguments&&... arguments)
        : m_layer(std::forward<Arguments>(arguments)...)
    {
    }

    const AudioClock& clock() const override { return m_layer.clock(); }
    std::optional<InputDevice> default_input_device() override { return m_layer.default_input_device(); }
    std::expected<InputConfig, std::string> default_input_config(const InputDevice& device) override
    {
        return m_layer.default_input_config(device);
    }
    std::expected<std::unique_ptr<InputStream>, std::string> open_input_stream(const InputDevice& device,
        const StreamConfig& config, SampleFormat format, InputDataCallback on_data,
        StreamErrorCallback on_error) override
    {
        return m_layer.open_input_stream(
            device, config, format,
            [this, config, format, on_data = std::move(on_data)](std::span<const std::byte> block) {
                hear_input(config, format, block);
                on_data(block);
            },
            std::move(on_error));
    }
    std::expected<std::unique_ptr<LoopbackCapture>, std::string> open_output_loopback(
        LoopbackBlockCallback on_block, StreamErrorCallback on_error) override
    {
        return m_layer.open_output_loopback(
            [this, on_block = std::move(on_block)](std::span<const std::span<const float>> channels) {
                hear_output(channels);
                on_block(channels);
            },
            std::move(on_error));
    }
    std::expected<std::unique_ptr<DeviceWatch>, std::string> watch_devices(DeviceEventCallback on_event) override
    {
        return m_layer.watch_devices(std::move(on_event));
    }

protected:
    // A block of the microphone's stream, opened with `config` and `format`; on the stream's thread.
    virtual void hear_input(const StreamConfig& config, SampleFormat format, std::span<const std::byte> block) = 0;
    // A block of the system sound, one span per channel; on the capture's thread.
    virtual void hear_output(std::span<const std::span<const float>> channels) = 0;

private:
    Layer m_layer;
};

} // namespace mirvo::testing
