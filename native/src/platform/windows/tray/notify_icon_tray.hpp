#pragma once

#include "platform/tray_icon.hpp"

namespace mirvo {

// The notification-area icon of Windows: Shell_NotifyIconW with the icon and the tooltip, a hidden
// window of its own receiving the icon's clicks, and the menu as a popup menu at the pointer.
// Releasing the left or the right button over the icon opens the menu.
class NotifyIconTrayFactory final : public TrayIconFactory {
public:
    std::expected<std::unique_ptr<TrayIcon>, std::string> create(
        const TrayIconSpec& spec, TrayMenuHandler handler) override;
};

// What a test sends and asks of the icon's window, named by its class: the icon's id in the
// notification area and the message its clicks arrive by (the mouse message in its lParam).
inline constexpr wchar_t NOTIFY_ICON_WINDOW_CLASS[] = L"MirvoNotifyIcon";
inline constexpr unsigned NOTIFY_ICON_ID = 1;
inline constexpr unsigned NOTIFY_ICON_CALLBACK_MESSAGE = 0x8000 + 2; // WM_APP + 2

} // namespace mirvo
