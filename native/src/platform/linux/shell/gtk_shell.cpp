#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "linux_build_config.hpp"
#include "platform/c_handle.hpp"
#include "platform/linux/gobject_ptr.hpp"
#include "platform/linux/shell/automation_frames.hpp"
#include "platform/linux/shell/command_bridge.hpp"
#include "platform/linux/shell/graphics_driver.hpp"
#include "platform/linux/shell/navigation_policy.hpp"
#include "platform/linux/shell/page_scheme.hpp"
#include "platform/linux/shell/page_visibility.hpp"
#include "platform/shell.hpp"

namespace mirvo {

namespace {

// A copy of the pixels: the pixbuf may outlive the caller's bytes.
GObjectPtr<GdkPixbuf> pixbuf_of(const RgbaImage& image)
{
    const CHandle<GBytes, g_bytes_unref> bytes(g_bytes_new(image.rgba.data(), image.rgba.size()));
    return GObjectPtr<GdkPixbuf>(gdk_pixbuf_new_from_bytes(
        bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height, image.width * 4));
}

bool automation_requested(int argc, char** argv)
{
    if constexpr (!ACCEPTS_AUTOMATION)
        return false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0)
            return true;
    }
    return false;
}

// The response of a question's go button; every other way out of the dialog is staying.
constexpr int GO_RESPONSE = 1;

// The one window with its web view, and the event loop's end.
class GtkShell final : public WindowShell {
public:
    GtkShell(Opener& opener, ShellConfig config, bool automation)
        : m_program_name(std::move(config.program.name))
        , m_page_origin(std::move(config.page_scheme))
        , m_window_label(std::move(config.window.label))
        , m_build_tray(std::move(config.build_tray))
        , m_close_requested(std::move(config.close_requested))
        , m_window(shown_window(config.window, config.icon, this))
        , m_page_area(gtk_bin_get_child(GTK_BIN(m_window)))
        , m_context(webkit_web_context_new_ephemeral()) // nothing of the page reaches the disk
        , m_content(webkit_user_content_manager_new())
        , m_bridge(m_content.get(), m_page_origin, std::move(config.command_handler))
    {
        register_page_scheme(m_context.get(), m_page_origin, std::move(config.page_files));
        if (automation) {
            webkit_web_context_set_automation_allowed(m_context.get(), TRUE);
            g_signal_connect(m_context.get(), "automation-started", G_CALLBACK(on_automation_started), this);
            keep_frames_coming_for_automation(m_content.get());
        }

        // A floating reference that the window takes over.
        m_view
            = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context.get(), "user-content-manager",
                m_content.get(), "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
        // One small page: drawn in software it idles on less memory and processor time than on
        // WebKit's GL path (measured by tests/benchmarks/window).
        webkit_settings_set_hardware_acceleration_policy(
            webkit_web_view_get_settings(m_view), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        gtk_box_pack_start(GTK_BOX(m_page_area), GTK_WIDGET(m_view), TRUE, TRUE, 0);
        hide_page_while_covered(m_window, m_view);
        g_signal_connect(m_view, "close", G_CALLBACK(on_view_close), this);
        g_signal_connect(m_view, "create", G_CALLBACK(on_create_window), nullptr);
        keep_window_on_page(m_view, m_page_origin, opener);
        m_bridge.serve(m_view);
    }

    ~GtkShell() override
    {
        if (m_question) {
            g_signal_handlers_disconnect_by_data(m_question, this);
            gtk_widget_destroy(m_question);
        }
        if (m_window) {
            g_signal_handlers_disconnect_by_data(m_window, this);
            gtk_widget_destroy(m_window);
        }
    }

    std::expected<int, std::string> run()
    {
        // The tray's bus traffic waits until the page has loaded, so the window and its first
        // paint come first.
        g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load_changed), this);
        webkit_web_view_load_uri(m_view, m_page_origin.entry_uri().c_str());
        gtk_widget_show(GTK_WIDGET(m_view));
        gtk_main();
        if (m_setup_failure)
            return std::unexpected(*m_setup_failure);
        return m_exit_code;
    }

    bool show_and_focus(std::string_view label) override
    {
        if (label != m_window_label || !m_window)
            return false;
        gtk_widget_show(m_window);
        gtk_window_present(GTK_WINDOW(m_window));
        return true;
    }

    void exit(int code) override
    {
        m_exit_code = code;
        gtk_main_quit();
    }

    // A dialog of the program's own, modal over the window. It answers through its response
    // signal on the main loop, so nothing waits here: a nested loop would run the bridge's
    // answers and the tray's clicks from inside this call.
    void ask(const ShellQuestion& question, std::function<void(bool go)> answered) override
    {
        if (m_question) {
            gtk_window_present(GTK_WINDOW(m_question));
            return;
        }
        GtkWidget* dialog = gtk_message_dialog_new(m_window ? GTK_WINDOW(m_window) : nullptr,
            static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_WARNING,
            GTK_BUTTONS_NONE, "%s", question.text.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), m_program_name.c_str());
        gtk_dialog_add_button(GTK_DIALOG(dialog), question.go_button.c_str(), GO_RESPONSE);
        gtk_dialog_add_button(GTK_DIALOG(dialog), question.stay_button.c_str(), GTK_RESPONSE_CANCEL);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        g_signal_connect(dialog, "response", G_CALLBACK(on_question_answered), this);
        g_signal_connect(dialog, "destroy", G_CALLBACK(on_question_gone), this);
        m_question = dialog;
        m_answer = std::move(answered);
        gtk_window_present(GTK_WINDOW(dialog));
    }

private:
    static void on_question_answered(GtkDialog* dialog, int response, gpointer self)
    {
        auto& shell = *static_cast<GtkShell*>(self);
        shell.m_question = nullptr;
        auto answered = std::exchange(shell.m_answer, nullptr);
        gtk_widget_destroy(GTK_WIDGET(dialog));
        if (answered)
            answered(response == GO_RESPONSE);
    }

    // Also gone with the window, when the page's automation closes it: unanswered, as the
    // program ends.
    static void on_question_gone(GtkWidget*, gpointer self)
    {
        auto& shell = *static_cast<GtkShell*>(self);
        shell.m_question = nullptr;
        shell.m_answer = nullptr;
    }

    // With a handler for it, the close button only asks: the handler decides whether to exit.
    static gboolean on_window_delete(GtkWidget*, GdkEvent*, gpointer self)
    {
        auto& shell = *static_cast<GtkShell*>(self);
        if (!shell.m_close_requested)
            return FALSE;
        shell.m_close_requested(shell);
        return TRUE;
    }

    // The window goes to the display before WebKit starts: setting up the web context loads the
    // graphics driver, which takes longer than everything else before the page. Its content is
    // an area of the window's fixed size that the view fills once it exists.
    static GtkWidget* shown_window(const WindowSpec& spec, const RgbaImage& image, GtkShell* self)
    {
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
        gtk_window_set_resizable(GTK_WINDOW(window), spec.resizable ? TRUE : FALSE);
        const auto icon = pixbuf_of(image);
        gtk_window_set_default_icon(icon.get());
        gtk_window_set_icon(GTK_WINDOW(window), icon.get());
        g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), self);
        g_signal_connect(window, "delete-event", G_CALLBACK(on_window_delete), self);
        GtkWidget* page_area = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_widget_set_size_request(page_area, spec.width, spec.height);
        gtk_container_add(GTK_CONTAINER(window), page_area);
        gtk_widget_show_all(window);
        gtk_window_present(GTK_WINDOW(window));
        gdk_display_flush(gtk_widget_get_display(window));
        return window;
    }

    static void on_window_destroyed(GtkWidget*, gpointer self)
    {
        auto& shell = *static_cast<GtkShell*>(self);
        shell.m_window = nullptr;
        shell.exit(0);
    }

    static void on_view_close(WebKitWebView*, gpointer self)
    {
        auto& shell = *static_cast<GtkShell*>(self);
        if (shell.m_window)
            gtk_widget_destroy(shell.m_window);
    }

    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self)
    {
        if (event != WEBKIT_LOAD_FINISHED)
            return;
        g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_load_changed), self);
        auto& shell = *static_cast<GtkShell*>(self);
        auto tray = shell.m_build_tray(shell);
        if (!tray) {
            shell.m_setup_failure = tray.error();
            gtk_main_quit();
            return;
        }
        shell.m_tray = std::move(*tray);
    }

    // The page never gets a second window.
    static GtkWidget* on_create_window(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self)
    {
        const CHandle<WebKitApplicationInfo, webkit_application_info_unref> info(webkit_application_info_new());
        webkit_application_info_set_name(info.get(), static_cast<GtkShell*>(self)->m_program_name.c_str());
        webkit_automation_session_set_application_info(session, info.get());
        g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_wants_view), self);
    }

    static WebKitWebView* on_automation_wants_view(WebKitAutomationSession*, gpointer self)
    {
        return static_cast<GtkShell*>(self)->m_view;
    }

    std::string m_program_name;
    PageOrigin m_page_origin;
    std::string m_window_label;
    TrayBuilder m_build_tray;
    std::function<void(WindowShell&)> m_close_requested;
    GtkWidget* m_window;
    GtkWidget* m_page_area;
    GObjectPtr<WebKitWebContext> m_context;
    GObjectPtr<WebKitUserContentManager> m_content;
    CommandBridge m_bridge;
    WebKitWebView* m_view = nullptr;
    int m_exit_code = 0;
    GtkWidget* m_question = nullptr; // the dialog shown by `ask`, until it is answered
    std::function<void(bool go)> m_answer;
    std::optional<std::string> m_setup_failure;
    std::unique_ptr<TrayIcon> m_tray; // last, so it goes first: its menu handler uses this shell
};

} // namespace

std::expected<int, std::string> run_shell(int argc, char** argv, Opener& opener, ShellConfig config)
{
    if (!config.icon.is_whole())
        return std::unexpected("the program's icon is not " + std::to_string(config.icon.width) + "×"
            + std::to_string(config.icon.height) + " RGBA pixels");
    // Mesa would otherwise keep compiled shaders under ~/.cache; the program writes nothing to
    // disk. Set before GTK and WebKit's processes start, which inherit it.
    g_setenv("MESA_SHADER_CACHE_DISABLE", "true", FALSE);
    leave_graphics_driver_to_web_process();
    // The page's few hundred lines of script mostly wait for clicks and timers: JavaScriptCore's
    // interpreter runs them at once, and its compiling tiers would only cost memory (about 3 MB
    // across the processes, measured by tests/benchmarks/window). Without them its allocator
    // also hands memory back every 5 ms instead of every 100 ms, in both processes: while an
    // animation runs that costs about 1.5 % of a core per process, the price of that memory.
    g_setenv("JSC_useJIT", "false", FALSE);
    // The app id names the desktop entry: Wayland compositors match it as the window's app id,
    // X11 desktops match WM_CLASS (name and class, both the app id) to its StartupWMClass.
    g_set_prgname(config.program.app_id.c_str());
    g_set_application_name(config.program.name.c_str());
    // The program reads no command line: GTK finds the display through the environment.
    if (!gtk_init_check(nullptr, nullptr))
        return std::unexpected("cannot open the display");
    gdk_set_program_class(config.program.app_id.c_str()); // else GTK's own: the program name capitalised
    GtkShell shell(opener, std::move(config), automation_requested(argc, argv));
    return shell.run();
}

} // namespace mirvo
