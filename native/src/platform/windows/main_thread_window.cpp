/*
 * Carries work from any thread to the main thread through a hidden message-only window.
 * post_to_main puts the work on the heap and posts its pointer; the window procedure, run by the
 * main thread's message loop, takes the pointer back, runs the work and frees it. The atomic
 * dispatch_window links the two sides, and is null while no window exists.
 */
#include "platform/windows/main_thread_window.hpp"

#include <atomic>
#include <functional>

#include "platform/main_thread.hpp"

namespace mirvo {

namespace {

using Work = std::function<void()>;

constexpr UINT RUN_WORK = WM_APP + 1;
constexpr wchar_t CLASS_NAME[] = L"MirvoMainThread";

std::atomic<HWND> dispatch_window { nullptr };

LRESULT CALLBACK dispatch_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message != RUN_WORK)
        return DefWindowProcW(window, message, wparam, lparam);
    // Takes ownership back before the call, so the work is freed even if it throws.
    const std::unique_ptr<Work> work(reinterpret_cast<Work*>(lparam));
    (*work)();
    return 0;
}

} // namespace

std::expected<std::unique_ptr<MainThreadWindow>, std::string> MainThreadWindow::create()
{
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class {};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = dispatch_procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = CLASS_NAME;
    // The class stays registered after a window is gone, so finding it already there is fine and
    // lets create run again.
    if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return std::unexpected("the main thread's message window class cannot be registered");
    const HWND window = CreateWindowExW(0, CLASS_NAME, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    if (!window)
        return std::unexpected("the main thread's message window cannot be created");
    return std::unique_ptr<MainThreadWindow>(new MainThreadWindow(window));
}

MainThreadWindow::MainThreadWindow(HWND window)
    : m_window(window)
{
    dispatch_window.store(window);
}

MainThreadWindow::~MainThreadWindow()
{
    // Cleared before the window is destroyed, so that later posts find null and drop their work.
    dispatch_window.store(nullptr);
    DestroyWindow(m_window);
}

void post_to_main(std::function<void()> work)
{
    // Held by a unique_ptr until the post succeeds: with no window, or when PostMessageW fails,
    // the work is freed here without running.
    auto posted = std::make_unique<Work>(std::move(work));
    const HWND window = dispatch_window.load();
    // The window owns the work once the message is queued; it frees it after running it.
    if (window && PostMessageW(window, RUN_WORK, 0, reinterpret_cast<LPARAM>(posted.get())))
        static_cast<void>(posted.release());
}

} // namespace mirvo
