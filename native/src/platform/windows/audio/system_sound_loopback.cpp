#include <audioclient.h>

#include "platform/windows/audio/audio_error_text.hpp"
#include "platform/windows/audio/system_sound_endpoint.hpp"

namespace mirvo {

// The loopback of the default render endpoint: the mix the computer plays, at its own rate and
// channels.
std::expected<Endpoint, std::string> find_system_sound_endpoint(IMMDeviceEnumerator& devices)
{
    Endpoint endpoint { {}, CaptureMode::loopback };
    const HRESULT result = devices.GetDefaultAudioEndpoint(eRender, eConsole, endpoint.device.put());
    if (result == E_NOTFOUND)
        return std::unexpected("no default output device");
    if (FAILED(result))
        return std::unexpected(failed("cannot find the default output device", result));
    return endpoint;
}

} // namespace mirvo
