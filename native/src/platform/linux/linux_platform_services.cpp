#include "platform/platform_services.hpp"

#include "platform/curl/curl_transport.hpp"
#include "platform/linux/audio/pulse_audio_layer.hpp"
#include "platform/linux/shell/gio_opener.hpp"
#include "platform/linux/tray/status_notifier_tray.hpp"

namespace mirvo {

PlatformServices create_platform_services()
{
    return {
        .opener = std::make_unique<GioOpener>(),
        .audio = std::make_unique<PulseAudioLayer>(),
        .http = std::make_unique<CurlTransport>(),
        .tray = std::make_unique<StatusNotifierTrayFactory>(),
    };
}

} // namespace mirvo
