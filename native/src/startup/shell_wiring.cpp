/*
 * Fills the configuration through which the window shell reaches the rest of the program. Beside
 * ready values such as the window and icon, it hands over callbacks for page files, the tray,
 * close requests and commands. The last three hold references to the objects given here, not
 * copies.
 */
#include "startup/shell_wiring.hpp"

#include <string>
#include <utility>

#include "app/command_dispatch.hpp"
#include "app/main_window.hpp"
#include "app/missing_web_view.hpp"
#include "app/page_files.hpp"
#include "app/quit_guard.hpp"
#include "app/tray_menu.hpp"
#include "build_config.hpp"

namespace mirvo {

namespace {

ServedFile served_page_file(std::string_view path)
{
    // `file` is this call's own value, so its content can be moved out.
    auto file = page_file_for_path(path);
    return { std::move(file.content), std::string(file.content_type) };
}

// The page's calls, as the bridge read them, go to the dispatch as they are.
CommandHandler routed_to(CommandDispatch& dispatch)
{
    return [&dispatch](std::string_view name, const nlohmann::json& args, std::function<void(CommandAnswer)> answer) {
        dispatch.dispatch(name, args, std::move(answer));
    };
}

} // namespace

ShellConfig shell_config(CommandDispatch& dispatch, TrayIconFactory& tray, Opener& opener, QuitGuard& quit)
{
    return {
        .program = { .app_id = std::string(APP_IDENTIFIER), .name = std::string(PRODUCT_NAME) },
        .window = main_window(),
        .icon = program_icon(),
        .page_scheme = std::string(PAGE_SCHEME),
        .page_files = served_page_file,
        .build_tray
        = [&tray, &opener, &quit](WindowShell& shell) -> std::expected<std::unique_ptr<TrayIcon>, std::string> {
            // The tray is made inside the callback because create_tray needs the shell itself,
            // which is only passed in here.
            auto made = create_tray(tray, shell, opener, quit);
            // The shell takes a failure as text, so the tray's own error is put into words here.
            if (!made)
                return std::unexpected(tray_failure_text(made.error()));
            return made;
        },
        .close_requested = [&quit](WindowShell& shell) { quit.request(shell); },
        .command_handler = routed_to(dispatch),
        .web_view_missing = missing_web_view_notice(),
    };
}

} // namespace mirvo
