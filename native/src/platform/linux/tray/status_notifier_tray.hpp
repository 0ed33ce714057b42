#pragma once

#include "platform/tray_icon.hpp"

namespace mirvo {

// Tray icons as StatusNotifierItems with a dbusmenu menu on the session bus, the form that
// KDE, XFCE, Cinnamon and GNOME's AppIndicator extension show.
class StatusNotifierTrayFactory final : public TrayIconFactory {
public:
    std::expected<std::unique_ptr<TrayIcon>, std::string> create(
        const TrayIconSpec& spec, TrayMenuHandler handler) override;
};

} // namespace mirvo
