/*
 * Runs the program's window with its web view, from start to exit code, on one thread. run() makes
 * the window and asks the loader for an environment; the rest comes as callbacks inside the
 * message loop: environment, controller, page, and the tray after the first load. The loop ends
 * either by exit(), through a quit message, or by m_failure, which the callbacks set because they
 * have no caller to return an error to. Callbacks and posted work hold a weak reference to m_alive
 * and do nothing once the shell is gone.
 */
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <shlobj.h>
#include <wrl/client.h>

#include "platform/c_handle.hpp"
#include "platform/main_thread.hpp"
#include "platform/shell.hpp"
#include "platform/windows/main_thread_window.hpp"
#include "platform/windows/shell/co_task_text.hpp"
#include "platform/windows/shell/com_callback.hpp"
#include "platform/windows/shell/command_bridge.hpp"
#include "platform/windows/shell/missing_runtime_box.hpp"
#include "platform/windows/shell/navigation_policy.hpp"
#include "platform/windows/shell/page_origin.hpp"
#include "platform/windows/shell/page_requests.hpp"
#include "platform/windows/shell/question_dialog.hpp"
#include "platform/windows/shell/shell_window.hpp"
#include "platform/windows/shell/web_view_loader.hpp"
#include "platform/windows/wide_text.hpp"

namespace mirvo {

namespace {

using Microsoft::WRL::ComPtr;

// WebView2 lives in a single-threaded apartment on the thread that runs the window.
class Apartment {
public:
    Apartment()
        : m_entered(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
    {
    }
    // A copy would leave the apartment twice for one entry.
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;
    ~Apartment()
    {
        if (m_entered)
            CoUninitialize();
    }

private:
    bool m_entered;
};

// The runtime keeps the page's profile (its caches) in a folder of its own per user: under the
// user's local application data, named by the program's app id, rather than beside the program.
std::wstring user_data_folder(const std::string& app_id)
{
    wchar_t* local = nullptr;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &local))) {
        // The system asks for the pointer to be freed even when the call fails. The empty result
        // makes start_web_view() pass null, which leaves the folder to the runtime's default.
        CoTaskMemFree(local);
        return {};
    }
    const CoTaskText folder(local);
    return std::wstring(folder.get()) + L"\\" + wide_text(app_id) + L"\\WebView2";
}

// Why the shell ends before its time.
struct Failure {
    // For web_view, run() also shows the box about the missing runtime; for setup it just returns
    // the description.
    enum class Kind { web_view, setup } kind;
    std::string description;
};

// The one window with its web view, and the event loop's end.
class WebViewShell final : public WindowShell, private WindowEvents {
public:
    WebViewShell(Opener& opener, ShellConfig config, WebViewLoader loader)
        : m_opener(opener)
        , m_config(std::move(config))
        , m_origin(m_config.page_scheme)
        , m_loader(std::move(loader))
        , m_bridge(m_origin, std::move(m_config.command_handler))
    {
    }

    ~WebViewShell() override
    {
        m_tray.reset(); // its menu handler uses this shell
        if (m_controller)
            m_controller->Close();
    }

    std::expected<int, std::string> run()
    {
        auto window = ShellWindow::create(m_config.program.app_id, m_config.window, m_config.icon, *this);
        if (!window)
            return std::unexpected(window.error());
        m_window = std::move(*window);
        // A start that fails at once has set m_failure by the time this returns, and the loop
        // below is not entered.
        start_web_view();

        MSG message;
        // m_failure is looked at after every dispatched message, since the callbacks that set it
        // run while messages are handled. GetMessageW gives 0 for the quit message and -1 for an
        // error; both end the loop.
        while (!m_failure && GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        end_web_view();
        // A failure wins over an exit code, even if exit() was called as well.
        if (!m_failure)
            return m_exit_code;
        if (m_failure->kind == Failure::Kind::web_view)
            tell_web_view_missing(m_config.web_view_missing, m_opener);
        return std::unexpected(m_failure->description);
    }

    bool show_and_focus(std::string_view label) override
    {
        // A window the user has closed still has its object, but a null handle.
        if (label != m_config.window.label || !m_window || !m_window->handle())
            return false;
        m_window->show_and_focus();
        return true;
    }

    void exit(int code) override
    {
        // Only marks the end: the loop goes on until it takes the quit message, and run() then
        // returns this stored code.
        m_exit_code = code;
        PostQuitMessage(code);
    }

    // Asked from the main loop, so that nothing waits here; a second ask while one is open
    // brings that one forward.
    void ask(const ShellQuestion& question, std::function<void(bool go)> answered) override
    {
        // m_question_open is set before the dialog exists, so an ask in between finds no window to
        // bring forward. In either case the second question is dropped and its `answered` is not
        // called.
        if (m_question_open) {
            if (m_question_window)
                SetForegroundWindow(m_question_window);
            return;
        }
        m_question_open = true;
        post_to_main([this, alive = std::weak_ptr<int>(m_alive), question, answered = std::move(answered)] {
            if (!alive.lock())
                return;
            const HWND owner = m_window ? m_window->handle() : nullptr;
            const bool go = ask_in_task_dialog(owner, wide_text(m_config.program.name), question, m_question_window);
            // Cleared before the answer goes out, so that `answered` may ask the next question.
            m_question_open = false;
            answered(go);
        });
    }

private:
    // A callback that the runtime may still make once this shell has gone does nothing then.
    template<typename Function> auto guarded(Function function)
    {
        // The shell holds the one lasting strong reference, so lock() fails as soon as its members
        // are destroyed. It is checked before `function`, which may use a captured `this`.
        return [alive = std::weak_ptr<int>(m_alive), function = std::move(function)](auto... args) -> HRESULT {
            if (!alive.lock())
                return S_OK;
            return function(args...);
        };
    }

    void start_web_view()
    {
        const auto folder = user_data_folder(m_config.program.app_id);
        const auto created = m_loader.create_environment(folder.empty() ? nullptr : folder.c_str(),
            com_callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
                guarded([this](HRESULT result, ICoreWebView2Environment* environment) {
                    return on_environment(result, environment);
                }))
                .Get());
        if (FAILED(created))
            fail_to_start("the WebView2 runtime could not be found", created);
    }

    HRESULT on_environment(HRESULT result, ICoreWebView2Environment* environment)
    {
        if (FAILED(result) || !environment)
            return fail_to_start("the WebView2 runtime could not be started", result);
        // The pointer is lent for the length of the callback; the ComPtr adds the reference that
        // keeps the environment for the controller and the page's responses.
        m_environment = environment;
        // The window comes to the screen while the runtime starts the page's browser processes.
        m_window->show_and_focus();
        const auto done = com_callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(guarded(
            [this](HRESULT made, ICoreWebView2Controller* controller) { return on_controller(made, controller); }));
        const auto created = create_controller(done.Get());
        return FAILED(created) ? fail_to_start("the WebView2 runtime could not make the web view", created) : S_OK;
    }

    // In private where the runtime offers it: the page's cookies, storage and caches stay in
    // memory and go with the program, as everything else of the program does.
    HRESULT create_controller(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done)
    {
        ComPtr<ICoreWebView2Environment10> with_options;
        ComPtr<ICoreWebView2ControllerOptions> options;
        // The tests stop at the first failure, so each pointer is used only after the call that
        // fills it. A runtime without this interface, or one that refuses private mode, gets an
        // ordinary controller.
        if (FAILED(m_environment.As(&with_options))
            || FAILED(with_options->CreateCoreWebView2ControllerOptions(&options))
            || FAILED(options->put_IsInPrivateModeEnabled(TRUE)))
            return m_environment->CreateCoreWebView2Controller(m_window->handle(), done);
        return with_options->CreateCoreWebView2ControllerWithOptions(m_window->handle(), options.Get(), done);
    }

    HRESULT on_controller(HRESULT result, ICoreWebView2Controller* controller)
    {
        if (FAILED(result) || !controller)
            return fail_to_start("the WebView2 runtime could not make the web view", result);
        m_controller = controller;
        if (const HRESULT shown = show_page(); FAILED(shown))
            return fail_to_start("the WebView2 runtime refused the page", shown);
        return S_OK;
    }

    HRESULT show_page()
    {
        ComPtr<ICoreWebView2> view;
        HRESULT step = m_controller->get_CoreWebView2(&view);
        if (FAILED(step))
            return step;
        // Sizes that came before the controller existed were passed over in on_client_resized(),
        // so the view takes the window's present one here.
        m_controller->put_Bounds(m_window->client_area());
        if (FAILED(step = settle(view.Get())))
            return step;
        // The handlers from here on are put in place before Navigate below; otherwise the entry
        // page's own request could go out with nothing to answer it.
        if (FAILED(step = serve_page_requests(view.Get(), m_environment.Get(), m_origin, m_config.page_files)))
            return step;
        if (FAILED(step = keep_view_on_page(view.Get(), m_origin, m_opener)))
            return step;
        if (FAILED(step = m_bridge.serve(view.Get())))
            return step;
        EventRegistrationToken token;
        step = view->add_NavigationCompleted(
            com_callback<ICoreWebView2NavigationCompletedEventHandler>(
                guarded([this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
                    on_page_loaded();
                    return S_OK;
                }))
                .Get(),
            &token);
        if (FAILED(step))
            return step;
        // The window was shown, and may have got the focus, before there was a controller for
        // on_focused() to pass it to.
        m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        const auto entry = wide_text(m_origin.entry_uri());
        return view->Navigate(entry.c_str());
    }

    // The page is the program's whole face: no browser around it.
    static HRESULT settle(ICoreWebView2* view)
    {
        ComPtr<ICoreWebView2Settings> settings;
        if (const HRESULT got = view->get_Settings(&settings); FAILED(got))
            return got;
        // Only failing to get the settings object stops the start; the results of the single
        // settings are not looked at.
        settings->put_IsScriptEnabled(TRUE);
        settings->put_IsWebMessageEnabled(TRUE);
        settings->put_AreHostObjectsAllowed(FALSE);
        settings->put_AreDevToolsEnabled(FALSE);
        settings->put_AreDefaultContextMenusEnabled(FALSE);
        settings->put_IsStatusBarEnabled(FALSE);
        settings->put_IsZoomControlEnabled(FALSE);
        return S_OK;
    }

    // The tray comes once the page has loaded, so the window and its first paint come first.
    void on_page_loaded()
    {
        // The event comes again with each reload, and for a navigation that failed too; the flag
        // keeps it to one tray.
        if (m_tray_asked)
            return;
        m_tray_asked = true;
        auto tray = m_config.build_tray(*this);
        if (!tray) {
            m_failure = Failure { Failure::Kind::setup, tray.error() };
            return;
        }
        m_tray = std::move(*tray);
    }

    HRESULT fail_to_start(std::string what, HRESULT result)
    {
        // The first failure is the one reported, with its code in brackets, as in "the WebView2
        // runtime could not be found (0x80070002)".
        if (!m_failure)
            m_failure = Failure { Failure::Kind::web_view, what + " (" + hresult_text(result) + ")" };
        PostMessageW(nullptr, WM_NULL, 0, 0); // wakes the loop, which sees the failure
        // The failure is on its way through m_failure, so callbacks can return this result
        // directly to the runtime.
        return S_OK;
    }

    // The window goes before the box comes: no window of the program is left under it.
    void end_web_view()
    {
        m_tray.reset();
        // The view is closed while its parent window still exists. Resetting the pointer then
        // turns on_client_resized() and on_focused() into no-ops while the window goes.
        if (m_controller)
            m_controller->Close();
        m_controller.Reset();
        m_environment.Reset();
        // ShellWindow's destructor does not report on_closed(), so this step posts no quit
        // message.
        m_window.reset();
    }

    void on_client_resized(RECT client) override
    {
        if (m_controller)
            m_controller->put_Bounds(client);
    }

    void on_focused() override
    {
        // The frame has no use for the keyboard itself, so the focus is handed on to the page each
        // time the window gets it.
        if (m_controller)
            m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }

    bool on_close_requested() override
    {
        // Without a handler the window closes by itself and on_closed() ends the loop with code 0.
        // With one, the window stays, and ending the program is left to a call of exit().
        if (!m_config.close_requested)
            return false;
        m_config.close_requested(*this);
        return true;
    }

    void on_closed() override { exit(0); }

    Opener& m_opener;
    ShellConfig m_config;
    PageOrigin m_origin;
    WebViewLoader m_loader;
    // The number is not used; only its lifetime matters, as the sign that the shell still exists.
    std::shared_ptr<int> m_alive = std::make_shared<int>();
    std::unique_ptr<ShellWindow> m_window;
    ComPtr<ICoreWebView2Environment> m_environment;
    ComPtr<ICoreWebView2Controller> m_controller;
    CommandBridge m_bridge;
    bool m_tray_asked = false;
    bool m_question_open = false;
    HWND m_question_window = nullptr;
    int m_exit_code = 0;
    std::optional<Failure> m_failure;
    std::unique_ptr<TrayIcon> m_tray;
};

} // namespace

std::expected<int, std::string> run_shell(int, char**, Opener& opener, ShellConfig config)
{
    if (!config.icon.is_whole())
        return std::unexpected("the program's icon is not " + std::to_string(config.icon.width) + "×"
            + std::to_string(config.icon.height) + " RGBA pixels");
    // The order of these locals matters: they are destroyed in reverse, so the shell releases its
    // COM objects while the apartment is still entered, and the dispatch window outlives the shell
    // that posts through it.
    const Apartment apartment;
    const auto dispatch = MainThreadWindow::create(); // post_to_main's way onto this thread
    if (!dispatch)
        return std::unexpected(dispatch.error());
    auto loader = WebViewLoader::load();
    if (!loader) {
        // The config is still whole here; it is moved into the shell only below.
        tell_web_view_missing(config.web_view_missing, opener);
        return std::unexpected(loader.error());
    }
    WebViewShell shell(opener, std::move(config), std::move(*loader));
    return shell.run();
}

} // namespace mirvo
