#pragma once

#include <utility>

#include "platform/audio_layer.hpp"

namespace mirvo {

// The audio layer on a PulseAudio server (PipeWire desktops serve it through pipewire-pulse).
// The microphone is the default source, unless that source is the monitor of a sink; the
// loopback is the monitor of the default sink, opened at the sink's own rate and channels.
// Every call, every stream and every watch uses a connection of its own, so the layer holds
// nothing but the names it gives the sound server. A stream stays on the device it was opened
// on: when that device goes away the stream fails, rather than the server moving it elsewhere
// (perhaps onto a sink's monitor).
class PulseAudioLayer final : public AudioLayer {
public:
    explicit PulseAudioLayer(SoundServerNames names)
        : m_names(std::move(names))
    {
    }

    std::optional<InputDevice> default_input_device() override;
    std::expected<InputConfig, std::string> default_input_config(const InputDevice& device) override;
    std::expected<std::unique_ptr<InputStream>, std::string> open_input_stream(const InputDevice& device,
        const StreamConfig& config, SampleFormat format, InputDataCallback on_data,
        StreamErrorCallback on_error) override;
    std::expected<std::unique_ptr<LoopbackCapture>, std::string> open_output_loopback(
        LoopbackBlockCallback on_block, StreamErrorCallback on_error) override;
    std::expected<std::unique_ptr<DeviceWatch>, std::string> watch_devices(DeviceEventCallback on_event) override;

private:
    SoundServerNames m_names;
};

} // namespace mirvo
