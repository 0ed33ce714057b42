/*
 * Puts together the Linux implementations of the platform services. Sound and HTTP come from
 * on-demand makers, so their libraries stay unloaded at this point; the other services are
 * constructed directly.
 */
#include "platform/platform_services.hpp"

#include "platform/linux/https_on_demand.hpp"
#include "platform/linux/portal_sleep_inhibitor.hpp"
#include "platform/linux/shell/gio_opener.hpp"
#include "platform/linux/sound_on_demand.hpp"
#include "platform/linux/tray/status_notifier_tray.hpp"

namespace mirvo {

PlatformServices create_platform_services(SoundServerNames sound_names)
{
    return {
        .opener = std::make_unique<GioOpener>(),
        .audio = sound_on_demand(std::move(sound_names)),
        .http = https_on_demand(),
        .tray = std::make_unique<StatusNotifierTrayFactory>(),
        .sleep = std::make_unique<PortalSleepInhibitor>(),
    };
}

} // namespace mirvo
