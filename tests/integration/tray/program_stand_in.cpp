// Stands in for the program around the tray: a main loop, a shell and an opener that print
// what the menu asked of them, and the real StatusNotifier tray. Prints "ready" once the tray
// exists; ends with the code that "quit" asked for.
#include <iostream>
#include <memory>

#include <glib.h>

#include "app/app_state.hpp"
#include "app/quit_guard.hpp"
#include "app/tray_menu.hpp"
#include "platform/c_handle.hpp"
#include "platform/linux/tray/status_notifier_tray.hpp"
#include "platform/opener.hpp"
#include "platform/window_shell.hpp"

namespace {

class ReportingShell final : public mirvo::WindowShell {
public:
    explicit ReportingShell(GMainLoop* loop)
        : m_loop(loop)
    {
    }

    bool show_and_focus(std::string_view label) override
    {
        std::cout << "show_and_focus " << label << std::endl;
        return true;
    }

    void exit(int code) override
    {
        std::cout << "exit " << code << std::endl;
        m_code = code;
        g_main_loop_quit(m_loop);
    }

    // Nothing is at stake in this program, so it is never asked.
    void ask(const mirvo::ShellQuestion& question, std::function<void(bool)>) override
    {
        std::cout << "ask " << question.text << std::endl;
    }

    int code() const { return m_code; }

private:
    GMainLoop* m_loop;
    int m_code = 0;
};

class ReportingOpener final : public mirvo::Opener {
public:
    void open(std::string_view uri) override { std::cout << "open " << uri << std::endl; }
};

} // namespace

int main()
{
    const mirvo::CHandle<GMainLoop, g_main_loop_unref> loop(g_main_loop_new(nullptr, FALSE));
    ReportingShell shell(loop.get());
    ReportingOpener opener;
    mirvo::StatusNotifierTrayFactory factory;

    mirvo::AppState state;
    mirvo::QuitGuard quit(state);
    auto tray = mirvo::create_tray(factory, shell, opener, quit);
    if (!tray) {
        std::cerr << mirvo::tray_failure_text(tray.error()) << std::endl;
        return 1;
    }
    std::cout << "ready" << std::endl;
    g_main_loop_run(loop.get());
    tray->reset();
    return shell.code();
}
