#pragma once

namespace mirvo {

struct AppState;
class WindowShell;

// The user's wish to end the program, from the tray's "quit" or the window's close button: it
// ends at once when nothing would be lost, else only once the user has confirmed it in the
// shell's question. Runs on the main thread only.
class QuitGuard {
public:
    explicit QuitGuard(AppState& state)
        : m_state(state)
    {
    }

    void request(WindowShell& shell);

private:
    AppState& m_state;
    bool m_asking = false; // a second request while the question is shown asks nothing more
};

} // namespace mirvo
