#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/command_result.hpp"
#include "platform/tray_icon.hpp"
#include "platform/window_shell.hpp"

namespace mirvo {

class Opener;

// What the program hands to the window shell before it runs.
struct ShellHooks {
    // Runs once on the main thread after the window exists and builds the tray icon, which the
    // shell keeps until the program ends; a failure ends start-up.
    std::function<std::expected<std::unique_ptr<TrayIcon>, std::string>(WindowShell&)> setup_step;
    // Receives every command call from the page. `answer` runs on the main thread, now or later.
    std::function<void(std::string_view name, const nlohmann::json& args, std::function<void(CommandResult)> answer)>
        command_handler;
};

// Builds the window `main` with the stored page and runs the event loop until the program
// ends. Answers the exit code, or the shell's description of why it could not be built.
std::expected<int, std::string> run_shell(int argc, char** argv, Opener& opener, ShellHooks hooks);

} // namespace mirvo
