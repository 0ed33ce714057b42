#include "platform/platform_services.hpp"

#include "platform/linux/gio_opener.hpp"

namespace mirvo {

PlatformServices create_platform_services()
{
    return { .opener = std::make_unique<GioOpener>(), .audio = nullptr, .http = nullptr, .tray = nullptr };
}

}  // namespace mirvo
