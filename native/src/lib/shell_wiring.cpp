/*
 * Assembles the shell's configuration and translates between its text interface and the program's
 * JSON values. A command call is parsed, goes to the dispatcher, and its result returns as text
 * through the answer callback. The handlers keep references to the dispatcher, the tray factory
 * and the opener, so these must outlive the configuration and whatever copies its callbacks.
 */
#include "lib/shell_wiring.hpp"

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/command_dispatch.hpp"
#include "app/main_window.hpp"
#include "app/page_files.hpp"
#include "app/tray_menu.hpp"

namespace mirvo {

namespace {

// The shell carries calls and answers as JSON text; the commands take and give JSON values.
CommandHandler command_handler(CommandDispatch& dispatch)
{
    return [&dispatch](std::string_view name, std::string_view args_json, std::function<void(CommandAnswer)> answer) {
        // With exceptions switched off, bad JSON comes back as a discarded value, which is
        // answered as an error and never reaches the dispatcher.
        const auto args = nlohmann::json::parse(args_json, nullptr, false);
        if (args.is_discarded()) {
            answer(std::unexpected("Malformed command call"));
            return;
        }
        // The answer callback moves into the continuation, so it is still there if the result
        // comes after this handler has returned. Invalid UTF-8 in a result is replaced when
        // dumped, where the default would throw.
        dispatch.dispatch(name, args, [answer = std::move(answer)](CommandResult result) {
            if (!result)
                answer(std::unexpected(std::move(result.error())));
            else
                answer(result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        });
    };
}

ServedFile served_page_file(std::string_view path)
{
    auto file = page_file_for_path(path);
    return { std::move(file.content), std::string(file.content_type) };
}

} // namespace

ShellConfig shell_config(CommandDispatch& dispatch, TrayIconFactory& tray, Opener& opener)
{
    return {
        .window = main_window(),
        .icon = program_icon(),
        .page_files = served_page_file,
        .build_tray = [&tray, &opener](WindowShell& shell) { return create_tray(tray, shell, opener); },
        .command_handler = command_handler(dispatch),
    };
}

} // namespace mirvo
