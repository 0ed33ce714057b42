#pragma once

#include <string_view>

#include "platform/rgba_image.hpp"
#include "platform/shell.hpp"

namespace mirvo {

// The program's one window as it is built in: the shell makes it at start-up, the tray menu
// brings it back by its label, and the tray's tooltip says what its title says.
inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";
inline constexpr std::string_view MAIN_WINDOW_TITLE = "Mirvo — запись встреч";

// Label, title and the page's fixed size of 380 by 520 logical pixels.
WindowSpec main_window();

// The 32 by 32 icon stored in the program, for the window and the tray.
RgbaImage program_icon();

} // namespace mirvo
