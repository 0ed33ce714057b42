#pragma once

#include <string_view>

namespace mirvo {

// What the tray menu asks of the window shell. Runs on the main thread only.
class WindowShell {
public:
    virtual ~WindowShell() = default;

    // Shows the window with this label and gives it the keyboard focus. False when there is
    // no such window; whether showing or focusing worked is not known.
    virtual bool show_and_focus(std::string_view label) = 0;

    // Ends the event loop; the process then ends with this code.
    virtual void exit(int code) = 0;
};

} // namespace mirvo
