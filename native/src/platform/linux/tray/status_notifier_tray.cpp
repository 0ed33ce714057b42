/*
 * Puts a tray icon together from three parts: a menu exported on the session bus, a popup the
 * program shows itself, and the bus item that names the first by its path and opens the second on
 * a click. The factory converts the pixels, gets the bus and makes both menus before the item that
 * refers to them; a step that fails returns its error text, and what was already built is
 * released. On success the parts move into one object, and destroying it takes the icon away.
 */
#include "platform/linux/tray/status_notifier_tray.hpp"

#include <cstddef>

#include <gio/gio.h>

#include "platform/linux/gobject_ptr.hpp"
#include "platform/linux/tray/status_notifier_item.hpp"
#include "platform/linux/tray/status_notifier_menu.hpp"
#include "platform/linux/tray/themed_icon.hpp"
#include "platform/linux/tray/tray_popup_menu.hpp"

namespace mirvo {

namespace {

constexpr const char* MENU_PATH = "/MenuBar";

class StatusNotifierTray final : public TrayIcon {
public:
    StatusNotifierTray(std::unique_ptr<StatusNotifierMenu> menu, std::unique_ptr<TrayPopupMenu> popup,
        std::unique_ptr<StatusNotifierItem> item)
        : m_menu(std::move(menu))
        , m_popup(std::move(popup))
        , m_item(std::move(item))
    {
    }

private:
    // Declared in this order so that the item leaves the bus before its menus go.
    std::unique_ptr<StatusNotifierMenu> m_menu;
    std::unique_ptr<TrayPopupMenu> m_popup;
    std::unique_ptr<StatusNotifierItem> m_item;
};

std::expected<std::vector<unsigned char>, std::string> argb32_network_order(const RgbaImage& image)
{
    // A whole image has a multiple of four bytes, which keeps i + 3 in the loop below within
    // bounds.
    if (!image.is_whole())
        return std::unexpected("the tray icon image is not " + std::to_string(image.width) + "×"
            + std::to_string(image.height) + " RGBA pixels");
    std::vector<unsigned char> argb(image.rgba.size());
    // Alpha moves from last to first: the bytes 10, 20, 30, 255 become 255, 10, 20, 30.
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
        argb[i] = image.rgba[i + 3];
        argb[i + 1] = image.rgba[i];
        argb[i + 2] = image.rgba[i + 1];
        argb[i + 3] = image.rgba[i + 2];
    }
    return argb;
}

} // namespace

std::expected<std::unique_ptr<TrayIcon>, std::string> StatusNotifierTrayFactory::create(
    const TrayIconSpec& spec, TrayMenuHandler handler)
{
    auto pixmap = argb32_network_order(spec.image);
    if (!pixmap)
        return std::unexpected(pixmap.error());

    GError* unreachable = nullptr;
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &unreachable));
    // Takes ownership of the error, if one was set, so that every return below frees it.
    const CHandle<GError, g_error_free> error(unreachable);
    if (!bus)
        return std::unexpected(error ? error->message : "no session bus");

    // The popup gets a copy of the handler, because the next statement moves it away.
    auto popup = std::make_unique<TrayPopupMenu>(spec.menu, spec.activate_item, handler);
    auto menu = StatusNotifierMenu::create(MENU_PATH, spec.menu, std::move(handler));
    if (!menu)
        return std::unexpected(menu.error());

    // The click callback keeps a plain pointer to the popup. Moving the unique_ptr at the end
    // leaves the popup at the same address, so the pointer stays good.
    auto item = StatusNotifierItem::create(bus.get(),
        StatusNotifierItemProperties {
            .id = spec.app_id,
            .title = spec.title,
            .tooltip = spec.tooltip,
            .icon_name = installed_icon_name(spec.app_id),
            .icon_width = spec.image.width,
            .icon_height = spec.image.height,
            .icon_argb32 = std::move(*pixmap),
            .menu_path = MENU_PATH,
        },
        [shown = popup.get()] { shown->pop_up(); });
    if (!item)
        return std::unexpected(item.error());

    return std::make_unique<StatusNotifierTray>(std::move(*menu), std::move(popup), std::move(*item));
}

} // namespace mirvo
