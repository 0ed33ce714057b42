#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tray_icon.hpp"

namespace mirvo {

class Opener;
class QuitGuard;
class WindowShell;

// The tray menu, top to bottom: "open", "site", "quit".
std::vector<TrayMenuItem> tray_menu_items();

// Acts on the chosen tray menu item; an unknown id does nothing. "quit" goes through `quit`,
// which asks first when a meeting would be lost. Runs on the main thread.
void handle_tray_menu(std::string_view id, WindowShell& shell, Opener& opener, QuitGuard& quit);

// The tray the shell builds once its window exists: the program's icon, the window's title as
// the tooltip, and the menu wired to `handle_tray_menu`. `shell` and `opener` must outlive the
// returned icon, and so must `quit`. A failure is the factory's reason, as it gave it.
std::expected<std::unique_ptr<TrayIcon>, std::string> create_tray(
    TrayIconFactory& factory, WindowShell& shell, Opener& opener, QuitGuard& quit);

// What start-up says when the tray cannot be created, around the factory's reason.
std::string tray_failure_text(std::string_view reason);

} // namespace mirvo
