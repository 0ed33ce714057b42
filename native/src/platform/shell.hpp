#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/rgba_image.hpp"
#include "platform/tray_icon.hpp"
#include "platform/window_shell.hpp"

namespace mirvo {

class Opener;

// Who the program is to the desktop.
struct ProgramIdentity {
    std::string app_id; // names its desktop entry: the window's app id (Wayland) and WM_CLASS (X11)
    std::string name; // what the desktop and automation clients call it
};

// The one window the shell builds; its page fills it.
struct WindowSpec {
    std::string label; // the name WindowShell::show_and_focus knows it by
    std::string title;
    int width = 0; // of the page, in logical pixels
    int height = 0;
    bool resizable = false; // when it is, the size above is also the smallest
};

// A file the page asks for: its bytes and their content type.
struct ServedFile {
    std::string content;
    std::string content_type;
};

// Answers every path the page asks for under the shell's private origin; the shell first asks
// for "/index.html". Runs on the main thread.
using PageFileSource = std::function<ServedFile(std::string_view path)>;

// A command's answer: its result as a JSON value, or the error text the page receives unchanged.
using CommandAnswer = std::expected<nlohmann::json, std::string>;

// Receives a command call from the page: its name and its arguments, as the bridge read them
// from the page's message (through read_json, once). `answer` runs once, on the main thread,
// now or later.
using CommandHandler
    = std::function<void(std::string_view name, const nlohmann::json& args, std::function<void(CommandAnswer)> answer)>;

// What the shell tells the user, in a message box of the system's, when the web view that the
// system should provide cannot be started; on Yes it opens `help_address` with the opener. A
// shell whose web view comes with the program (WebKitGTK on Linux) never shows it.
struct WebViewMissingNotice {
    std::string title;
    std::string text; // a question, answered Yes or No
    std::string help_address;
};

// Builds the tray icon once the window's page has loaded; the shell keeps it until the program
// ends.
using TrayBuilder = std::function<std::expected<std::unique_ptr<TrayIcon>, std::string>(WindowShell&)>;

// What the program hands to the window shell before it runs.
struct ShellConfig {
    ProgramIdentity program;
    WindowSpec window;
    RgbaImage icon; // the program's default icon, its window's too; copied
    // The page's private origin is <page_scheme>://localhost/, its entry /index.html there.
    std::string page_scheme;
    PageFileSource page_files;
    // Runs once on the main thread, once the window's page has loaded; a failure ends the program.
    TrayBuilder build_tray;
    // The user closes the window; it stays until this handler asks the shell to exit. Empty: the
    // window closes and the program ends.
    std::function<void(WindowShell&)> close_requested;
    CommandHandler command_handler;
    WebViewMissingNotice web_view_missing;
};

// Builds the window with the page and runs the event loop until the program ends. Answers the
// exit code, or the shell's description of why it could not be built.
std::expected<int, std::string> run_shell(int argc, char** argv, Opener& opener, ShellConfig config);

} // namespace mirvo
