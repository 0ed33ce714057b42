/*
 * Answers the audio layer's calls with WASAPI. The two queries enter COM on the calling thread,
 * make a device enumerator, and read the default microphone's id or a device's mix format; they
 * share no state, so the id inside InputDevice is what links one call to the next. The open calls
 * pair a function that finds the endpoint with a sink that takes its sound, hand both to
 * EndpointCapture, and wrap the result in the stream type the caller knows. A failed step returns
 * early, and the holders release what was acquired.
 */
#include "platform/windows/audio/wasapi_audio_layer.hpp"

#include <audioclient.h>
#include <mmdeviceapi.h>

#include "platform/windows/audio/audio_error_text.hpp"
#include "platform/windows/audio/capture_sinks.hpp"
#include "platform/windows/audio/com_apartment.hpp"
#include "platform/windows/audio/endpoint_capture.hpp"
#include "platform/windows/audio/endpoint_watch.hpp"
#include "platform/windows/audio/system_sound_endpoint.hpp"
#include "platform/windows/wide_text.hpp"

namespace mirvo {

namespace {

// Fits an EndpointCapture to the InputStream interface. It owns the capture, so destroying the
// stream destroys the capture with it.
class WasapiInputStream final : public InputStream {
public:
    explicit WasapiInputStream(std::unique_ptr<EndpointCapture> capture)
        : m_capture(std::move(capture))
    {
    }
    std::expected<void, std::string> start() override { return m_capture->start(); }

private:
    std::unique_ptr<EndpointCapture> m_capture;
};

// The same capture behind the loopback interface, which also lets the caller stop it and ask for
// its rate. The rate is that of the capture's own format, so no particular rate may be assumed.
class WasapiLoopbackCapture final : public LoopbackCapture {
public:
    explicit WasapiLoopbackCapture(std::unique_ptr<EndpointCapture> capture)
        : m_capture(std::move(capture))
    {
    }
    std::expected<void, std::string> start() override { return m_capture->start(); }
    std::expected<void, std::string> stop() override { return m_capture->stop(); }
    std::uint32_t sample_rate() const override { return m_capture->format().sample_rate; }

private:
    std::unique_ptr<EndpointCapture> m_capture;
};

// The calling thread must already have COM, or CoCreateInstance fails; both queries below make
// their ComApartment first for that reason.
std::expected<ComPtr<IMMDeviceEnumerator>, std::string> device_list()
{
    ComPtr<IMMDeviceEnumerator> devices;
    const HRESULT result = CoCreateInstance(
        __uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator), devices.put_void());
    if (FAILED(result))
        return std::unexpected(failed("cannot list the audio devices", result));
    return devices;
}

// Turns the UTF-8 id back into the UTF-16 one the system gave out. An id the enumerator cannot
// resolve becomes an error naming it.
std::expected<ComPtr<IMMDevice>, std::string> device_by_id(IMMDeviceEnumerator& devices, const InputDevice& device)
{
    ComPtr<IMMDevice> found;
    const HRESULT result = devices.GetDevice(wide_text(device.id).c_str(), found.put());
    if (FAILED(result))
        return std::unexpected(failed("no capture device " + device.id, result));
    return found;
}

} // namespace

std::optional<InputDevice> WasapiAudioLayer::default_input_device()
{
    // Declared before the COM pointers so that it is destroyed after them: they must be released
    // while COM is still up on this thread.
    const ComApartment com;
    if (!com.usable())
        return std::nullopt;
    auto devices = device_list();
    if (!devices)
        return std::nullopt;
    // A capture endpoint is the microphone as Windows chose it; the system sound is only ever
    // recorded through the render endpoint's loopback, so no output reaches this track.
    ComPtr<IMMDevice> device;
    if (FAILED((*devices)->GetDefaultAudioEndpoint(eCapture, eConsole, device.put())))
        return std::nullopt;
    WCHAR* raw = nullptr;
    if (FAILED(device->GetId(&raw)))
        return std::nullopt;
    // GetId allocates the text with the COM allocator, so the holder frees it; utf8_text must read
    // it before this scope ends.
    const CoTaskMemPtr<WCHAR> id(raw);
    return InputDevice { utf8_text(id.get()) };
}

std::expected<InputConfig, std::string> WasapiAudioLayer::default_input_config(const InputDevice& device)
{
    const ComApartment com;
    if (!com.usable())
        return std::unexpected("cannot use COM on this thread");
    auto devices = device_list();
    if (!devices)
        return std::unexpected(devices.error());
    auto endpoint = device_by_id(**devices, device);
    if (!endpoint)
        return std::unexpected(endpoint.error());
    ComPtr<IAudioClient> client;
    HRESULT result = (*endpoint)->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.put_void());
    // Null until GetMixFormat fills it, so the holder below is made on each path, also when
    // Activate failed. The format is read only after the result is checked.
    WAVEFORMATEX* raw = nullptr;
    if (SUCCEEDED(result))
        result = client->GetMixFormat(&raw);
    const CoTaskMemPtr<WAVEFORMATEX> mix(raw);
    if (FAILED(result))
        return std::unexpected(failed("cannot read the device's format", result));
    const auto format = native_format_of(*mix);
    if (!format)
        return std::unexpected("the device's format cannot be read");
    // Channels and rate are the mix format's own; only the sample type passes through
    // delivered_format_for, so it can differ from the device's.
    return InputConfig { format->channels, format->sample_rate, delivered_format_for(format->sample) };
}

std::expected<std::unique_ptr<InputStream>, std::string> WasapiAudioLayer::open_input_stream(const InputDevice& device,
    const StreamConfig& config, SampleFormat format, InputDataCallback on_data, StreamErrorCallback on_error)
{
    // The finder holds its own copy of `device`, so it does not depend on the caller's reference.
    // It receives the enumerator as an argument and looks the id up there, which keeps this
    // function free of COM calls.
    auto capture = EndpointCapture::open(
        [device](IMMDeviceEnumerator& devices) -> std::expected<Endpoint, std::string> {
            auto found = device_by_id(devices, device);
            if (!found)
                return std::unexpected(found.error());
            return Endpoint { std::move(*found), CaptureMode::own_sound };
        },
        std::make_unique<MicrophoneSink>(config, format, std::move(on_data), std::move(on_error)));
    if (!capture)
        return std::unexpected(capture.error());
    return std::make_unique<WasapiInputStream>(std::move(*capture));
}

std::expected<std::unique_ptr<LoopbackCapture>, std::string> WasapiAudioLayer::open_output_loopback(
    LoopbackBlockCallback on_block, StreamErrorCallback on_error)
{
    // The finder is the function the build chose, passed as it is, so the endpoint's capture mode
    // comes from there and not from this call.
    auto capture = EndpointCapture::open(
        find_system_sound_endpoint, std::make_unique<SystemSoundSink>(std::move(on_block), std::move(on_error)));
    if (!capture)
        return std::unexpected(capture.error());
    return std::make_unique<WasapiLoopbackCapture>(std::move(*capture));
}

std::expected<std::unique_ptr<DeviceWatch>, std::string> WasapiAudioLayer::watch_devices(DeviceEventCallback on_event)
{
    auto watch = EndpointWatch::open(std::move(on_event));
    if (!watch)
        return std::unexpected(watch.error());
    // The move hands ownership from the EndpointWatch pointer to one of its base type,
    // DeviceWatch.
    return std::move(*watch);
}

} // namespace mirvo
