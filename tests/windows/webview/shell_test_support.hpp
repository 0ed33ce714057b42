#pragma once

// What the Windows shell's tests share: a program's configuration with a page of its own, an
// opener that records, a user who answers the shell's message box, and a watchdog.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "platform/opener.hpp"
#include "platform/shell.hpp"

namespace mirvo::testing {

inline constexpr const char* TEST_APP_ID = "ru.mirvo.shelltest";
inline constexpr const wchar_t* TEST_WINDOW_CLASS = L"ru.mirvo.shelltest";
inline constexpr const char* NOTICE_TITLE = "Mirvo Test";
inline constexpr const char* NOTICE_TEXT = "Не найдена среда WebView2.\n\nОткрыть страницу загрузки?";
inline constexpr const char* NOTICE_HELP = "https://example.test/webview2";

class RecordingOpener final : public Opener {
public:
    void open(std::string_view uri) override { opened.emplace_back(uri); }
    std::vector<std::string> opened;
};

class NoTray final : public TrayIcon { };

// The page's three files, told apart by their bodies.
inline std::map<std::string, ServedFile> test_page()
{
    return {
        { "/index.html", { "<!doctype html><p>entry</p>", "text/html; charset=utf-8" } },
        { "/main.js", { "mirvo.core.invoke('is_logged_in');", "text/javascript; charset=utf-8" } },
        { "/styles.css", { "p { color: #6b4eff }", "text/css; charset=utf-8" } },
    };
}

inline const std::vector<unsigned char>& test_icon_pixels()
{
    static const std::vector<unsigned char> pixels(32 * 32 * 4, 0x80);
    return pixels;
}

// A configuration whose tray step runs `on_loaded` (on the main thread, once the page loaded)
// and whose commands go to `handler`.
inline ShellConfig test_config(std::function<void(WindowShell&)> on_loaded, CommandHandler handler)
{
    return {
        .program = { .app_id = TEST_APP_ID, .name = "Mirvo Test" },
        .window
        = { .label = "main", .title = "Mirvo — запись встреч", .width = 380, .height = 520, .resizable = false },
        .icon = { .rgba = test_icon_pixels(), .width = 32, .height = 32 },
        .page_scheme = "mirvo",
        .page_files =
            [](std::string_view path) {
                const auto page = test_page();
                const auto file = page.find(std::string(path));
                return file == page.end() ? page.at("/index.html") : file->second;
            },
        .build_tray = [on_loaded = std::move(on_loaded)](
                          WindowShell& shell) -> std::expected<std::unique_ptr<TrayIcon>, std::string> {
            on_loaded(shell);
            return std::make_unique<NoTray>();
        },
        .close_requested = {},
        .command_handler = std::move(handler),
        .web_view_missing = { .title = NOTICE_TITLE, .text = NOTICE_TEXT, .help_address = NOTICE_HELP },
    };
}

// Fails the test run, rather than letting it hang, when a step takes longer than any should.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : m_thread([this, limit] {
            std::unique_lock lock(m_mutex);
            if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
                std::fputs("watchdog: the shell did not end in time\n", stderr);
                std::_Exit(3);
            }
        })
    {
    }
    ~Watchdog()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::jthread m_thread; // last: it uses the members above
};

// What the user saw in the shell's message box, and whether a window of the program was there.
struct SeenBox {
    std::wstring text;
    bool program_window_shown = false;
};

// A user at the screen: waits for the message box titled `title`, reads it, and answers it with
// `answer` (IDYES or IDNO) as a click on that button would.
class BoxAnswerer {
public:
    BoxAnswerer(const std::wstring& title, int answer)
        : m_thread([this, title, answer](std::stop_token stop) {
            while (!stop.stop_requested()) {
                if (HWND box = FindWindowW(L"#32770", title.c_str())) {
                    SeenBox seen;
                    EnumChildWindows(box, collect_text, reinterpret_cast<LPARAM>(&seen.text));
                    if (seen.text.empty()) { // the box is there, its text not yet
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                        continue;
                    }
                    HWND program = FindWindowW(TEST_WINDOW_CLASS, nullptr);
                    seen.program_window_shown = program && IsWindowVisible(program);
                    {
                        const std::lock_guard lock(m_mutex);
                        m_seen = seen;
                    }
                    PostMessageW(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        })
    {
    }

    std::optional<SeenBox> seen()
    {
        m_thread.request_stop();
        m_thread.join();
        const std::lock_guard lock(m_mutex);
        return m_seen;
    }

private:
    static BOOL CALLBACK collect_text(HWND child, LPARAM into)
    {
        wchar_t kind[16] {};
        GetClassNameW(child, kind, 16);
        if (std::wstring_view(kind) == L"Static") {
            wchar_t text[512] {};
            GetWindowTextW(child, text, 512);
            *reinterpret_cast<std::wstring*>(into) += text;
        }
        return TRUE;
    }

    std::mutex m_mutex;
    std::optional<SeenBox> m_seen;
    std::jthread m_thread;
};

} // namespace mirvo::testing
