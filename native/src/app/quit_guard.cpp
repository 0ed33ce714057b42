/*
 * Exits at once when `quit_stake` finds nothing to lose, otherwise asks and exits only on a yes.
 */
#include "app/quit_guard.hpp"

#include "app/main_window.hpp"
#include "app/quit_stake.hpp"
#include "platform/window_shell.hpp"

namespace mirvo {

void QuitGuard::request(WindowShell& shell)
{
    if (m_asking) {
        // The question is already over the window; bring them both forward.
        shell.show_and_focus(MAIN_WINDOW_LABEL);
        return;
    }
    const auto stake = quit_stake(m_state);
    if (!stake) {
        shell.exit(0);
        return;
    }
    // Set before `ask`, so an answer arriving during that call is not overwritten.
    m_asking = true;
    shell.show_and_focus(MAIN_WINDOW_LABEL);
    // The callback refers to this guard and the shell, so both must outlive the question.
    shell.ask({ .text = quit_question_text(*stake), .stay_button = "Остаться", .go_button = "Выйти" },
        [this, &shell](bool go) {
            m_asking = false;
            if (go)
                shell.exit(0);
        });
}

} // namespace mirvo
