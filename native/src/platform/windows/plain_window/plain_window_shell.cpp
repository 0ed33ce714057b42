/*
 * Runs the program with a plain fixed-size window and a tray. run_shell sets up the dispatch
 * window, the visible window and the tray in that order, then pumps messages until a quit message
 * brings the exit code. The window procedure finds its PlainWindowShell through a pointer stored
 * in the window, and the shell keeps the client area at the configured logical size as the DPI
 * changes.
 */
#include <utility>

#include <windows.h>

#include "platform/c_handle.hpp"
#include "platform/shell.hpp"
#include "platform/windows/main_thread_window.hpp"
#include "platform/windows/rgba_icon.hpp"
#include "platform/windows/wide_text.hpp"

namespace mirvo {

namespace {

// Stands in for the WebView2 window shell until it joins the build: the program's window, of the
// page's size, without the page. Commands never arrive, since nothing calls them.

constexpr wchar_t CLASS_NAME[] = L"MirvoWindow";
// Has neither WS_THICKFRAME nor WS_MAXIMIZEBOX, so the user can move and minimise the window but
// not resize it.
constexpr DWORD FIXED_SIZE_STYLE = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

using WindowHandle = CHandle<HWND__, DestroyWindow>;

class PlainWindowShell final : public WindowShell {
public:
    explicit PlainWindowShell(std::string label)
        : m_label(std::move(label))
    {
    }

    std::expected<void, std::string> create(const ShellConfig& config)
    {
        auto icon = icon_from_rgba(config.icon);
        if (!icon)
            return std::unexpected(icon.error());
        // Kept in a member because the window class only refers to the icon, which must live as
        // long as the window uses it.
        m_icon = std::move(*icon);
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW window_class {};
        window_class.cbSize = sizeof(window_class);
        window_class.lpfnWndProc = procedure;
        window_class.hInstance = instance;
        window_class.hIcon = m_icon.get();
        window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        // Win32 takes a system colour as a class brush when given its index plus one.
        window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        window_class.lpszClassName = CLASS_NAME;
        if (!RegisterClassExW(&window_class))
            return std::unexpected("the window class cannot be registered");
        m_width = config.window.width;
        m_height = config.window.height;
        // The window's monitor is unknown until it exists, so the system's DPI serves as a first
        // guess.
        const auto size = outer_size(GetDpiForSystem());
        const std::wstring title = wide_text(config.window.title);
        // `this` arrives in WM_NCCREATE, where the procedure stores it. Messages are handled
        // during this very call, before m_window is set, which is why on_message works with the
        // handle it is passed.
        m_window.reset(CreateWindowExW(0, CLASS_NAME, title.c_str(), FIXED_SIZE_STYLE, CW_USEDEFAULT, CW_USEDEFAULT,
            size.cx, size.cy, nullptr, nullptr, instance, this));
        if (!m_window)
            return std::unexpected("the window cannot be created");
        // The system's DPI may differ from the monitor's the window opened on.
        resize_for(GetDpiForWindow(m_window.get()));
        ShowWindow(m_window.get(), SW_SHOWNORMAL);
        return {};
    }

    bool show_and_focus(std::string_view label) override
    {
        if (label != m_label || !m_window)
            return false;
        ShowWindow(m_window.get(), SW_SHOW);
        SetForegroundWindow(m_window.get());
        SetFocus(m_window.get());
        return true;
    }

    void exit(int code) override { PostQuitMessage(code); }

private:
    // The outer size whose client area is the page's size in logical pixels at this DPI.
    SIZE outer_size(UINT dpi) const
    {
        // Logical pixels are scaled from 96 DPI: a width of 800 at 144 DPI becomes 800 * 144 / 96
        // = 1200. The frame is then added around the rectangle, which moves left and top below
        // zero, so the size is taken from differences.
        RECT rect { 0, 0, MulDiv(m_width, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
            MulDiv(m_height, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI) };
        AdjustWindowRectExForDpi(&rect, FIXED_SIZE_STYLE, FALSE, 0, dpi);
        return { rect.right - rect.left, rect.bottom - rect.top };
    }

    void resize_for(UINT dpi)
    {
        const auto size = outer_size(dpi);
        SetWindowPos(m_window.get(), nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    LRESULT on_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
    {
        switch (message) {
        case WM_DPICHANGED: {
            // Only the position of the suggested rectangle is used. The size is worked out anew
            // from the logical size, so rounding does not build up over repeated moves between
            // monitors.
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(
                window, nullptr, suggested->left, suggested->top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            resize_for(HIWORD(wparam));
            return 0;
        }
        // Closing the window ends the program with code 0, since DefWindowProcW answers WM_CLOSE
        // by destroying it.
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wparam, lparam);
        }
    }

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
    {
        if (message == WM_NCCREATE) {
            const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
        }
        // Some messages, such as WM_GETMINMAXINFO, come before WM_NCCREATE; the pointer is still
        // null then and the default procedure answers them.
        auto* shell = reinterpret_cast<PlainWindowShell*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        return shell ? shell->on_message(window, message, wparam, lparam)
                     : DefWindowProcW(window, message, wparam, lparam);
    }

    std::string m_label;
    IconHandle m_icon;
    int m_width = 0;
    int m_height = 0;
    // Declared after the icon so that it is destroyed first, while the icon its class uses still
    // exists.
    WindowHandle m_window;
};

int run_message_loop()
{
    MSG message {};
    // GetMessageW returns 0 for WM_QUIT and -1 on an error; both end the loop. For WM_QUIT, wParam
    // holds the code given to PostQuitMessage.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

} // namespace

std::expected<int, std::string> run_shell(int, char**, Opener&, ShellConfig config)
{
    // Comes first so that work posted while the window and tray are being built is queued, not
    // dropped. Locals go in reverse order: the tray, then the shell it was built with, then this
    // window.
    auto dispatch = MainThreadWindow::create();
    if (!dispatch)
        return std::unexpected(dispatch.error());
    PlainWindowShell shell(config.window.label);
    if (auto created = shell.create(config); !created)
        return std::unexpected(created.error());
    // With no page to wait for, the tray is built as soon as the window stands.
    auto tray = config.build_tray(shell);
    if (!tray)
        return std::unexpected(tray.error());
    const int code = run_message_loop();
    return code;
}

} // namespace mirvo
