#include "platform/linux/sound_on_demand.hpp"

#include "platform/linux/audio/sound_module.hpp"
#include "platform/linux/program_module.hpp"

namespace mirvo {

namespace {

constexpr const char* NO_MODULE = "the program's sound module cannot be loaded";

} // namespace

AudioLayer* SoundOnDemand::loaded()
{
    std::call_once(
        m_loading, [this] { m_loaded = make_from_program_module<AudioLayer>(SOUND_MODULE_FILE, SOUND_MODULE_ENTRY); });
    return m_loaded.get();
}

std::optional<InputDevice> SoundOnDemand::default_input_device()
{
    auto* layer = loaded();
    return layer ? layer->default_input_device() : std::nullopt;
}

std::expected<InputConfig, std::string> SoundOnDemand::default_input_config(const InputDevice& device)
{
    auto* layer = loaded();
    return layer ? layer->default_input_config(device) : std::unexpected(NO_MODULE);
}

std::expected<std::unique_ptr<InputStream>, std::string> SoundOnDemand::open_input_stream(const InputDevice& device,
    const StreamConfig& config, SampleFormat format, InputDataCallback on_data, StreamErrorCallback on_error)
{
    auto* layer = loaded();
    if (!layer)
        return std::unexpected(NO_MODULE);
    return layer->open_input_stream(device, config, format, std::move(on_data), std::move(on_error));
}

std::expected<std::unique_ptr<LoopbackCapture>, std::string> SoundOnDemand::open_output_loopback(
    LoopbackBlockCallback on_block, StreamErrorCallback on_error)
{
    auto* layer = loaded();
    if (!layer)
        return std::unexpected(NO_MODULE);
    return layer->open_output_loopback(std::move(on_block), std::move(on_error));
}

std::expected<std::unique_ptr<DeviceWatch>, std::string> SoundOnDemand::watch_devices(DeviceEventCallback on_event)
{
    auto* layer = loaded();
    if (!layer)
        return std::unexpected(NO_MODULE);
    return layer->watch_devices(std::move(on_event));
}

} // namespace mirvo
