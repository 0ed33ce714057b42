/*
 * Gathers the Windows implementations of the platform's services into one value; the tray goes in
 * as a factory, so no icon appears until its create is called.
 */
#include "platform/platform_services.hpp"

#include "platform/windows/https_transport.hpp"
#include "platform/windows/shell_execute_opener.hpp"
#include "platform/windows/sound_layer.hpp"
#include "platform/windows/tray/notify_icon_tray.hpp"

namespace mirvo {

PlatformServices create_platform_services(SoundServerNames sound_names)
{
    return {
        .opener = std::make_unique<ShellExecuteOpener>(),
        .audio = create_sound_layer(std::move(sound_names)),
        .http = create_https_transport(),
        .tray = std::make_unique<NotifyIconTrayFactory>(),
    };
}

} // namespace mirvo
