/*
 * Shows an icon in the notification area, opens a popup menu when it is clicked and passes the
 * chosen item's id to the handler. The factory makes the icon image first, then the window and
 * menu, and adds the icon last, because the notification area needs the window's handle to send
 * clicks to. A click reaches the static procedure, which finds the object through the window's
 * user data and lets on_message open the menu. The handler therefore runs on the window's thread,
 * inside message handling, and that thread must dispatch messages for anything to happen.
 */
#include "platform/windows/tray/notify_icon_tray.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <windows.h>

#include <shellapi.h>

#include "platform/c_handle.hpp"
#include "platform/windows/rgba_icon.hpp"
#include "platform/windows/wide_text.hpp"

namespace mirvo {

namespace {

using WindowHandle = CHandle<HWND__, DestroyWindow>;
using MenuHandle = CHandle<HMENU__, DestroyMenu>;

// The header spells this message as a bare number; the build stops here if the number and WM_APP +
// 2 ever differ.
static_assert(NOTIFY_ICON_CALLBACK_MESSAGE == WM_APP + 2);

// The window keeps a raw pointer to this object, which must therefore stay at one address while
// the window lives. It must also be destroyed on the thread that created it, since DestroyWindow
// works only there.
class NotifyIconTray final : public TrayIcon {
public:
    NotifyIconTray(std::vector<TrayMenuItem> items, TrayMenuHandler handler, IconHandle icon, std::wstring tooltip)
        : m_items(std::move(items))
        , m_handler(std::move(handler))
        , m_icon(std::move(icon))
        , m_tooltip(std::move(tooltip))
        , m_taskbar_created(RegisterWindowMessageW(L"TaskbarCreated"))
    {
    }

    // The body runs before the members are released, so the window handle that identifies the icon
    // together with its id is still valid.
    ~NotifyIconTray() override
    {
        auto data = icon_data();
        Shell_NotifyIconW(NIM_DELETE, &data);
    }

    std::expected<void, std::string> create_window_and_menu()
    {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW window_class {};
        window_class.cbSize = sizeof(window_class);
        window_class.lpfnWndProc = procedure;
        window_class.hInstance = instance;
        window_class.lpszClassName = NOTIFY_ICON_WINDOW_CLASS;
        // The class stays registered when a tray goes, so a later tray in the same process finds
        // it there and uses it.
        if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return std::unexpected("the notification icon's window class cannot be registered");
        // A hidden top-level window, not a message-only one: only top-level windows hear the
        // TaskbarCreated broadcast of a restarted Explorer.
        m_window.reset(
            CreateWindowExW(0, NOTIFY_ICON_WINDOW_CLASS, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, this));
        if (!m_window)
            return std::unexpected("the notification icon's window cannot be created");
        m_menu.reset(CreatePopupMenu());
        if (!m_menu)
            return std::unexpected("the notification icon's menu cannot be created");
        for (std::size_t index = 0; index < m_items.size(); ++index) {
            const std::wstring text = wide_text(m_items[index].text);
            // Command ids start at 1 because TrackPopupMenu answers 0 when nothing is chosen.
            if (!AppendMenuW(m_menu.get(), MF_STRING, index + 1, text.c_str()))
                return std::unexpected("the notification icon's menu item cannot be created");
        }
        return {};
    }

    // An icon that the notification area does not take now (Explorer not running yet) is added
    // when the notification area announces itself with TaskbarCreated.
    void add_to_notification_area()
    {
        auto data = icon_data();
        Shell_NotifyIconW(NIM_ADD, &data);
    }

private:
    NOTIFYICONDATAW icon_data() const
    {
        NOTIFYICONDATAW data {};
        data.cbSize = sizeof(data);
        data.hWnd = m_window.get();
        data.uID = NOTIFY_ICON_ID;
        data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
        data.uCallbackMessage = NOTIFY_ICON_CALLBACK_MESSAGE;
        data.hIcon = m_icon.get();
        // At most one unit less than szTip holds is copied: the zeroed structure supplies the
        // terminator, and a longer tooltip is cut.
        const auto length = std::min(m_tooltip.size(), std::size(data.szTip) - 1);
        std::copy_n(m_tooltip.begin(), length, data.szTip);
        return data;
    }

    void show_menu()
    {
        POINT at {};
        GetCursorPos(&at);
        // The menu closes when the user clicks elsewhere only if its window is in front.
        SetForegroundWindow(m_window.get());
        // With TPM_RETURNCMD the call blocks until the menu closes and returns the item's id,
        // instead of sending WM_COMMAND to the window.
        const auto chosen = static_cast<std::size_t>(TrackPopupMenu(
            m_menu.get(), TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0, m_window.get(), nullptr));
        // An empty message after the menu makes it close properly, so that the next one does not
        // vanish as soon as it opens.
        PostMessageW(m_window.get(), WM_NULL, 0, 0);
        // 0 means dismissed without a choice; 2 stands for m_items[1].
        if (chosen >= 1 && chosen <= m_items.size())
            m_handler(m_items[chosen - 1].id);
    }

    LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam)
    {
        if (message == NOTIFY_ICON_CALLBACK_MESSAGE) {
            const auto mouse = static_cast<UINT>(LOWORD(lparam));
            if (mouse == WM_LBUTTONUP || mouse == WM_RBUTTONUP)
                show_menu();
            return 0;
        }
        // A failed registration leaves 0, which is also WM_NULL, the message show_menu posts;
        // without the second test that post would pass for the broadcast.
        if (message == m_taskbar_created && m_taskbar_created != 0) {
            add_to_notification_area();
            return 0;
        }
        return DefWindowProcW(m_window.get(), message, wparam, lparam);
    }

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
    {
        // Brings the `this` given to CreateWindowExW; messages before it find no pointer and get
        // the default handling.
        if (message == WM_NCCREATE) {
            const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
        }
        auto* tray = reinterpret_cast<NotifyIconTray*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        // While CreateWindowExW still runs, m_window is empty, and on_message would pass a null
        // handle on; the default procedure gets the real one here.
        if (!tray || !tray->m_window)
            return DefWindowProcW(window, message, wparam, lparam);
        return tray->on_message(message, wparam, lparam);
    }

    std::vector<TrayMenuItem> m_items;
    TrayMenuHandler m_handler;
    IconHandle m_icon;
    std::wstring m_tooltip;
    UINT m_taskbar_created;
    // Members are destroyed in reverse order: the menu, then the window, and only afterwards the
    // icon, the handler and the items.
    WindowHandle m_window;
    MenuHandle m_menu;
};

} // namespace

std::expected<std::unique_ptr<TrayIcon>, std::string> NotifyIconTrayFactory::create(
    const TrayIconSpec& spec, TrayMenuHandler handler)
{
    auto icon = icon_from_rgba(spec.image);
    if (!icon)
        return std::unexpected(icon.error());
    auto tray
        = std::make_unique<NotifyIconTray>(spec.menu, std::move(handler), std::move(*icon), wide_text(spec.tooltip));
    if (auto made = tray->create_window_and_menu(); !made)
        return std::unexpected(made.error());
    tray->add_to_notification_area();
    return tray;
}

} // namespace mirvo
