// The reference the program's window is measured against: a bare WebKitGTK 4.1 window of the
// program's size on a static page, with every setting at WebKit's defaults.
//   minimal_window                 the static page
//   minimal_window --pulsing-dot   the same page with the program's pulsing 9 px dot
#include <cstring>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

// The dot and its keyframes are those of the program's start button (src/styles.css).
constexpr const char* HEAD = R"html(<!DOCTYPE html>
<html lang="ru">
<head>
<meta charset="UTF-8">
<style>
  body { margin: 22px; font-family: sans-serif; color: #161320; background: #faf8ff; }
  h1 { font-size: 16px; }
  p { font-size: 12.5px; color: #565068; }
  .rec-dot { display: none; width: 9px; height: 9px; border-radius: 50%; background: #ff6b6b;
             animation: pulse 1.6s ease-in-out infinite; }
  .pulsing .rec-dot { display: inline-block; }
  @keyframes pulse {
    0%, 100% { opacity: 1; transform: scale(1); }
    50% { opacity: 0.5; transform: scale(0.82); }
  }
</style>
</head>
)html";

constexpr const char* BODY = R"html(
  <h1>Минимальное окно</h1>
  <p>Статическая страница в окне 380×520.</p>
  <p><span class="rec-dot"></span> Записать встречу</p>
</body>
</html>)html";

} // namespace

int main(int argc, char** argv)
{
    const bool pulsing = argc > 1 && std::strcmp(argv[1], "--pulsing-dot") == 0;
    gtk_init(nullptr, nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Minimal window");
    gtk_window_set_default_size(GTK_WINDOW(window), 380, 520);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    const std::string page = std::string(HEAD) + (pulsing ? "<body class=\"pulsing\">" : "<body>") + BODY;
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), nullptr);

    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
