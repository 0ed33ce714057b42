#include "platform/windows/sound_layer.hpp"

namespace mirvo {

namespace {

// Stands in for the WASAPI layer until it joins the build: a computer without sound devices, so
// a recording records silence and the rest of the program runs as it will.
class NoDeviceSoundLayer final : public AudioLayer {
public:
    std::optional<InputDevice> default_input_device() override { return std::nullopt; }

    std::expected<InputConfig, std::string> default_input_config(const InputDevice&) override
    {
        return std::unexpected("no input device");
    }

    std::expected<std::unique_ptr<InputStream>, std::string> open_input_stream(
        const InputDevice&, const StreamConfig&, SampleFormat, InputDataCallback, StreamErrorCallback) override
    {
        return std::unexpected("no input device");
    }

    std::expected<std::unique_ptr<LoopbackCapture>, std::string> open_output_loopback(
        LoopbackBlockCallback, StreamErrorCallback) override
    {
        return std::unexpected("no output device");
    }
};

} // namespace

std::unique_ptr<AudioLayer> create_sound_layer(SoundServerNames) { return std::make_unique<NoDeviceSoundLayer>(); }

} // namespace mirvo
