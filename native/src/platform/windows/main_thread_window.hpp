#pragma once

#include <expected>
#include <memory>
#include <string>

#include <windows.h>

namespace mirvo {

// The message-only window through which post_to_main reaches the main thread. Messages to a
// window are dispatched by every message loop of its thread, the modal ones of menus and of
// moving a window among them; a message to the thread alone would be lost there. The shell
// creates it on the main thread before its loop runs; work posted while none exists is dropped.
class MainThreadWindow {
public:
    static std::expected<std::unique_ptr<MainThreadWindow>, std::string> create();
    ~MainThreadWindow();
    MainThreadWindow(const MainThreadWindow&) = delete;
    MainThreadWindow& operator=(const MainThreadWindow&) = delete;

private:
    explicit MainThreadWindow(HWND window);
    HWND m_window;
};

} // namespace mirvo
