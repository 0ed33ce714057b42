/*
 * Makes the native window and turns its messages into calls on WindowEvents. The object and its
 * window are tied both ways: m_window holds the handle, and the window's user data holds the
 * object's pointer, set at WM_NCCREATE and cleared when either side ends. Messages go from the
 * static procedure through that pointer to handle_message(). Sizes are kept in logical pixels and
 * turned into outer sizes for a display's scale when needed.
 */
#include "platform/windows/shell/shell_window.hpp"

#include "platform/windows/rgba_icon.hpp"
#include "platform/windows/wide_text.hpp"

namespace mirvo {

namespace {

constexpr UINT LOGICAL_DPI = USER_DEFAULT_SCREEN_DPI;

DWORD style_of(bool resizable)
{
    constexpr DWORD fixed = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    return resizable ? fixed | WS_THICKFRAME | WS_MAXIMIZEBOX : fixed;
}

} // namespace

ShellWindow::ShellWindow(Made, const WindowSpec& spec, WindowEvents& events)
    : m_width(spec.width)
    , m_height(spec.height)
    , m_resizable(spec.resizable)
    , m_events(events)
{
}

std::expected<std::unique_ptr<ShellWindow>, std::string> ShellWindow::create(
    const std::string& class_name, const WindowSpec& spec, const RgbaImage& icon, WindowEvents& events)
{
    const auto wide_class = wide_text(class_name);
    WNDCLASSEXW window_class {};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = wide_class.c_str();
    // A class left from an earlier create() in the same process is accepted and used again.
    if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return std::unexpected("cannot register the window class (error " + std::to_string(GetLastError()) + ")");

    auto made = std::make_unique<ShellWindow>(Made(), spec, events);
    auto window_icon = icon_from_rgba(icon);
    if (!window_icon)
        return std::unexpected(window_icon.error());
    made->m_icon = std::move(*window_icon);
    // The display is not known before the window exists, so the system's scale serves as a first
    // guess.
    const SIZE size = made->outer_size(GetDpiForSystem());
    const auto title = wide_text(spec.title);
    // The window's pointer reaches it with WM_NCCREATE, before any message that needs it.
    CreateWindowExW(0, wide_class.c_str(), title.c_str(), style_of(spec.resizable), CW_USEDEFAULT, CW_USEDEFAULT,
        size.cx, size.cy, nullptr, nullptr, window_class.hInstance, made.get());
    // The procedure has filled m_window in while CreateWindowExW ran, so the handle is checked
    // here and not taken from the call's result.
    if (!made->m_window)
        return std::unexpected("cannot create the window (error " + std::to_string(GetLastError()) + ")");
    SendMessageW(made->m_window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(made->m_icon.get()));
    SendMessageW(made->m_window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(made->m_icon.get()));
    // The system placed it on a display of its choice: sized now for that display's scale.
    const SIZE placed = made->outer_size(GetDpiForWindow(made->m_window));
    SetWindowPos(made->m_window, nullptr, 0, 0, placed.cx, placed.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return made;
}

ShellWindow::~ShellWindow()
{
    // Null when the user has closed the window already; WM_DESTROY cleared it.
    if (!m_window)
        return;
    // With the pointer gone, the messages DestroyWindow sends go to the default procedure, so
    // on_closed() is not called and no half-destroyed object is reached.
    SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
    DestroyWindow(m_window);
}

RECT ShellWindow::client_area() const
{
    RECT client {};
    GetClientRect(m_window, &client);
    return client;
}

void ShellWindow::show_and_focus() const
{
    ShowWindow(m_window, SW_SHOW);
    SetForegroundWindow(m_window);
}

SIZE ShellWindow::outer_size(UINT dpi) const
{
    // A width of 800 at 144 dpi gives MulDiv(800, 144, 96) = 1200 pixels of client area; the frame
    // for the same dpi is then added around it.
    RECT area { 0, 0, MulDiv(m_width, static_cast<int>(dpi), LOGICAL_DPI),
        MulDiv(m_height, static_cast<int>(dpi), LOGICAL_DPI) };
    AdjustWindowRectExForDpi(&area, style_of(m_resizable), FALSE, 0, dpi);
    return { area.right - area.left, area.bottom - area.top };
}

LRESULT CALLBACK ShellWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        auto* self = static_cast<ShellWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        self->m_window = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    // Null for messages that come before WM_NCCREATE, such as the first WM_GETMINMAXINFO, and
    // after WM_DESTROY; those take the default path.
    auto* self = reinterpret_cast<ShellWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return self ? self->handle_message(message, wparam, lparam) : DefWindowProcW(window, message, wparam, lparam);
}

LRESULT ShellWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_SIZE:
        m_events.on_client_resized(client_area());
        return 0;
    case WM_SETFOCUS:
        m_events.on_focused();
        return 0;
    case WM_DPICHANGED: {
        // The system suggests a rectangle already scaled for the new display; taking it keeps the
        // logical size and the window's place under the pointer.
        const auto& suggested = *reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(m_window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
            suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_GETMINMAXINFO:
        // A resizable window can grow but not shrink below the size it was specified with,
        // measured at the scale of the display it is on.
        if (m_resizable && m_window) {
            const SIZE smallest = outer_size(GetDpiForWindow(m_window));
            reinterpret_cast<MINMAXINFO*>(lparam)->ptMinTrackSize = { smallest.cx, smallest.cy };
            return 0;
        }
        break;
    case WM_CLOSE:
        // Returning 0 here keeps the window. Otherwise the default procedure destroys it, which
        // leads to WM_DESTROY below.
        if (m_events.on_close_requested())
            return 0;
        break;
    case WM_DESTROY:
        // Both links are cut before the event goes out: the destructor will not destroy the window
        // a second time, and later messages such as WM_NCDESTROY no longer reach this object.
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        m_window = nullptr;
        m_events.on_closed();
        return 0;
    default:
        break;
    }
    return DefWindowProcW(m_window, message, wparam, lparam);
}

} // namespace mirvo
