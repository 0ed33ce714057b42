/*
 * Supplies the window's fixed description and wraps the stored icon with its dimensions.
 */
#include "app/main_window.hpp"

#include <string>

#include "app/stored_files.hpp"

namespace mirvo {

namespace {

// Has to match the stored pixels: 32 × 32 at 4 bytes each is 4096 bytes.
constexpr int ICON_SIZE = 32;

} // namespace

WindowSpec main_window()
{
    return {
        .label = std::string(MAIN_WINDOW_LABEL),
        .title = std::string(MAIN_WINDOW_TITLE),
        .width = 380,
        .height = 520,
        .resizable = false,
    };
}

RgbaImage program_icon() { return { .rgba = stored::icon_32_rgba(), .width = ICON_SIZE, .height = ICON_SIZE }; }

} // namespace mirvo
