#include "platform/windows/audio/system_sound_endpoint.hpp"

#include <string_view>

#include "platform/windows/audio/endpoint_names.hpp"
#include "platform/windows/wide_text.hpp"

namespace mirvo {

namespace {

// Wine 8 refuses a loopback (GetService of its capture client answers
// AUDCLNT_E_WRONG_ENDPOINT_TYPE; Wine has it from 9.12), but lists each PulseAudio sink's
// monitor as a capture endpoint "Monitor of <sink>": the test build records the one it was
// built for in place of the loopback. Goes once the tests run on a Wine with loopback.
constexpr std::wstring_view STAND_IN = L"" MIRVO_WASAPI_LOOPBACK_STAND_IN;

} // namespace

std::expected<Endpoint, std::string> find_system_sound_endpoint(IMMDeviceEnumerator& devices)
{
    Endpoint endpoint { capture_endpoint_named(devices, STAND_IN), CaptureMode::own_sound };
    if (!endpoint.device)
        return std::unexpected("no capture device \"" + utf8_text(STAND_IN) + "\"");
    return endpoint;
}

} // namespace mirvo
