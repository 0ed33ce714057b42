#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace mirvo {

// A question the shell puts to the user over its window, with two buttons: the safe one, the
// default, and the one that goes ahead. The words come from above.
struct ShellQuestion {
    std::string text;
    std::string stay_button; // the default: Enter or closing the dialog chooses it
    std::string go_button;
};

// What the tray menu and the program's own requests ask of the window shell. Runs on the main
// thread only.
class WindowShell {
public:
    virtual ~WindowShell() = default;

    // Shows the window with this label and gives it the keyboard focus. False when there is
    // no such window; whether showing or focusing worked is not known.
    virtual bool show_and_focus(std::string_view label) = 0;

    // Ends the event loop; the process then ends with this code.
    virtual void exit(int code) = 0;

    // Shows `question` without waiting for it; `answered` runs later on the main thread, once,
    // with true when the go button was pressed. One question at a time: while one is shown,
    // another only brings it to the front and its `answered` never runs.
    virtual void ask(const ShellQuestion& question, std::function<void(bool go)> answered) = 0;
};

} // namespace mirvo
