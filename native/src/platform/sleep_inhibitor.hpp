#pragma once

#include <string_view>

namespace mirvo {

// Keeps the computer from suspending itself while idle; the screen may still lock. Safe to call
// from any thread and never waits: the adapter does its work on the main loop.
class SleepInhibitor {
public:
    virtual ~SleepInhibitor() = default;

    // Asks the desktop to hold off idle suspend, naming `reason` to the user. Holding again
    // while held does nothing.
    virtual void hold(std::string_view reason) = 0;

    // Lets the desktop suspend again; nothing when not held.
    virtual void release() = 0;
};

} // namespace mirvo
