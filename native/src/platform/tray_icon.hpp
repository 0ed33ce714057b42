#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rgba_image.hpp"

namespace mirvo {

struct TrayMenuItem {
    std::string id; // handed to the menu handler when the item is chosen
    std::string text;
};

struct TrayIconSpec {
    std::string app_id; // stable between runs; panels may remember the icon by it
    std::string title;
    RgbaImage image; // copied: the span need not outlive the call
    std::string tooltip;
    std::vector<TrayMenuItem> menu; // top to bottom, all enabled, no separators, no shortcuts
    // What a click on the icon chooses where the panel leaves the menu to the program and the
    // program cannot show one there.
    std::string activate_item;
};

// Receives the id of the chosen menu item, on the main thread.
using TrayMenuHandler = std::function<void(std::string_view id)>;

// An icon in the notification area with its menu. The icon leaves when the object is destroyed.
// Clicking the icon itself opens the menu, shown by the panel or by the program; only where
// neither can show it does the click choose `activate_item` instead.
class TrayIcon {
public:
    virtual ~TrayIcon() = default;
};

// Creates tray icons on the main thread. The core reaches the OS's tray only through this.
class TrayIconFactory {
public:
    virtual ~TrayIconFactory() = default;

    // Fails with the reason when the icon or its menu cannot be created.
    virtual std::expected<std::unique_ptr<TrayIcon>, std::string> create(
        const TrayIconSpec& spec, TrayMenuHandler handler)
        = 0;
};

} // namespace mirvo
