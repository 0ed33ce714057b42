#include "platform/linux/shell/gio_opener.hpp"

#include <string>

#include <gio/gio.h>

namespace mirvo {

void GioOpener::open(std::string_view uri)
{
    // Launching a browser can take a moment; the asynchronous form keeps the window responsive.
    const std::string address(uri);
    g_app_info_launch_default_for_uri_async(
        address.c_str(), nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer) {
            g_app_info_launch_default_for_uri_finish(result, nullptr); // nobody acts on the outcome
        },
        nullptr);
}

} // namespace mirvo
