/*
 * Describes the tray menu, builds the tray icon and carries out the chosen item. The item ids tie
 * these steps together: create_tray gives the factory the item list and a callback, and the
 * callback passes the chosen id to handle_tray_menu, which compares it with the same literals.
 */
#include "app/tray_menu.hpp"

#include "app/main_window.hpp"
#include "app/quit_guard.hpp"
#include "build_config.hpp"
#include "platform/opener.hpp"
#include "platform/window_shell.hpp"

namespace mirvo {

std::vector<TrayMenuItem> tray_menu_items()
{
    return {
        { "open", "Открыть Mirvo" },
        { "site", "Мои встречи (сайт)" },
        { "quit", "Выход" },
    };
}

void handle_tray_menu(std::string_view id, WindowShell& shell, Opener& opener, QuitGuard& quit)
{
    // Outcomes are not looked at: nobody acts on a window that could not be shown or an
    // address that could not be opened.
    if (id == "open")
        shell.show_and_focus(MAIN_WINDOW_LABEL);
    else if (id == "site")
        opener.open(APP_URL);
    else if (id == "quit")
        quit.request(shell);
}

std::expected<std::unique_ptr<TrayIcon>, std::string> create_tray(
    TrayIconFactory& factory, WindowShell& shell, Opener& opener, QuitGuard& quit)
{
    // activate_item repeats the id of the first menu entry, so a change to "open" has to be made
    // here, in the item list and in the handler alike.
    TrayIconSpec spec {
        .app_id = std::string(APP_IDENTIFIER),
        .title = std::string(PRODUCT_NAME),
        .image = program_icon(),
        .tooltip = std::string(MAIN_WINDOW_TITLE),
        .menu = tray_menu_items(),
        .activate_item = "open",
    };
    return factory.create(
        spec, [&shell, &opener, &quit](std::string_view id) { handle_tray_menu(id, shell, opener, quit); });
}

std::string tray_failure_text(std::string_view reason)
{
    return "Не удалось создать значок в области уведомлений: " + std::string(reason);
}

} // namespace mirvo
