/*
 * Puts an AudioLayer in front of the one in the sound module. Each method asks m_module.made() for
 * the real layer and forwards the call to it; neither the constructor nor sound_on_demand asks, so
 * the first method call is the first to need the module. A null layer becomes an ordinary result:
 * no device, or NO_MODULE as the error text.
 */
#include "platform/linux/sound_on_demand.hpp"

#include "platform/linux/modules/module_entries.hpp"

namespace mirvo {

namespace {

constexpr const char* NO_MODULE = "the program's sound module cannot be loaded";

class SoundOnDemand final : public AudioLayer {
public:
    explicit SoundOnDemand(SoundServerNames names)
        : m_module(SOUND_MODULE, std::move(names))
    {
    }

    std::optional<InputDevice> default_input_device() override
    {
        auto* layer = m_module.made();
        // An optional has no room for a reason, so a missing module looks the same to the caller
        // as a machine without a default microphone.
        return layer ? layer->default_input_device() : std::nullopt;
    }

    std::expected<InputConfig, std::string> default_input_config(const InputDevice& device) override
    {
        auto* layer = m_module.made();
        return layer ? layer->default_input_config(device) : std::unexpected(NO_MODULE);
    }

    std::expected<std::unique_ptr<InputStream>, std::string> open_input_stream(const InputDevice& device,
        const StreamConfig& config, SampleFormat format, InputDataCallback on_data,
        StreamErrorCallback on_error) override
    {
        auto* layer = m_module.made();
        // Checked before the callbacks are moved on: without a layer neither of them is ever
        // called, and the caller learns of the failure from the returned error alone.
        if (!layer)
            return std::unexpected(NO_MODULE);
        return layer->open_input_stream(device, config, format, std::move(on_data), std::move(on_error));
    }

    std::expected<std::unique_ptr<LoopbackCapture>, std::string> open_output_loopback(
        LoopbackBlockCallback on_block, StreamErrorCallback on_error) override
    {
        auto* layer = m_module.made();
        if (!layer)
            return std::unexpected(NO_MODULE);
        return layer->open_output_loopback(std::move(on_block), std::move(on_error));
    }

    std::expected<std::unique_ptr<DeviceWatch>, std::string> watch_devices(DeviceEventCallback on_event) override
    {
        auto* layer = m_module.made();
        if (!layer)
            return std::unexpected(NO_MODULE);
        return layer->watch_devices(std::move(on_event));
    }

private:
    ModuleOnDemand<AudioLayer, SoundServerNames> m_module;
};

} // namespace

std::unique_ptr<AudioLayer> sound_on_demand(SoundServerNames names)
{
    return std::make_unique<SoundOnDemand>(std::move(names));
}

} // namespace mirvo
