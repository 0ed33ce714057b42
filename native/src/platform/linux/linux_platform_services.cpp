#include "platform/platform_services.hpp"

#include "platform/linux/https_on_demand.hpp"
#include "platform/linux/shell/gio_opener.hpp"
#include "platform/linux/sound_on_demand.hpp"
#include "platform/linux/tray/status_notifier_tray.hpp"

namespace mirvo {

PlatformServices create_platform_services()
{
    return {
        .opener = std::make_unique<GioOpener>(),
        .audio = std::make_unique<SoundOnDemand>(),
        .http = std::make_unique<HttpsOnDemand>(),
        .tray = std::make_unique<StatusNotifierTrayFactory>(),
    };
}

} // namespace mirvo
