// Looks at and pokes the running program's notification-area icon and window from another
// process of the same Wine desktop, as Explorer and the user would. One step per run:
//   tray_probe registered   exit 0 when the icon is in the notification area, 1 when not
//   tray_probe shown        exit 0 when the window is visible, 1 when not
//   tray_probe hide         hides the window
//   tray_probe choose N     opens the menu by the icon's callback message and chooses item N
//   tray_probe drop         takes the icon out of the notification area, as a crashing Explorer does
//   tray_probe restart      announces a new notification area (TaskbarCreated)
// Exit 2: the program's windows are not there; 3: the menu did not open within the watchdog.
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include <windows.h>

#include <shellapi.h>

#include "build_config.hpp"
#include "platform/windows/tray/notify_icon_tray.hpp"
#include "platform/windows/wide_text.hpp"

namespace {

using namespace std::chrono_literals;

NOTIFYICONDATAW icon_of(HWND tray)
{
    NOTIFYICONDATAW data {};
    data.cbSize = sizeof(data);
    data.hWnd = tray;
    data.uID = mirvo::NOTIFY_ICON_ID;
    return data;
}

// The menu's window appears once the program has handled the click; the watchdog fails a menu
// that never opens rather than waiting for ever.
HWND wait_for_menu()
{
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (const HWND menu = FindWindowW(L"#32768", nullptr); menu && IsWindowVisible(menu))
            return menu;
        std::this_thread::sleep_for(50ms);
    }
    return nullptr;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2)
        return 64;
    const std::wstring_view step = argv[1];
    const HWND tray = FindWindowW(mirvo::NOTIFY_ICON_WINDOW_CLASS, nullptr);
    // The shell's window class is the program's app id.
    const HWND window = FindWindowW(mirvo::wide_text(mirvo::APP_IDENTIFIER).c_str(), nullptr);
    if (!tray || !window)
        return 2;
    if (step == L"registered") {
        // Changing nothing of an icon succeeds only for an icon the notification area holds.
        auto data = icon_of(tray);
        return Shell_NotifyIconW(NIM_MODIFY, &data) ? 0 : 1;
    }
    if (step == L"shown")
        return IsWindowVisible(window) ? 0 : 1;
    if (step == L"hide") {
        ShowWindow(window, SW_HIDE);
        return 0;
    }
    if (step == L"drop") {
        auto data = icon_of(tray);
        return Shell_NotifyIconW(NIM_DELETE, &data) ? 0 : 1;
    }
    if (step == L"restart") {
        PostMessageW(tray, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
        return 0;
    }
    if (step == L"choose" && argc == 3) {
        PostMessageW(tray, mirvo::NOTIFY_ICON_CALLBACK_MESSAGE, mirvo::NOTIFY_ICON_ID, WM_LBUTTONUP);
        const HWND menu = wait_for_menu();
        if (!menu)
            return 3;
        // The menu's own loop reads the keys: down to the item, then Enter.
        for (int item = std::wcstol(argv[2], nullptr, 10); item > 0; --item)
            PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
        PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
        return 0;
    }
    return 64;
}
