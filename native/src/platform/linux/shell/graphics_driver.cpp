#include "platform/linux/shell/graphics_driver.hpp"

#include <optional>
#include <string>

#include <EGL/egl.h>
#include <glib.h>

namespace mirvo {

namespace {

// GLVND reads its list of EGL vendors once per process, at the first EGL call.
constexpr const char* EGL_VENDOR_FILES = "__EGL_VENDOR_LIBRARY_FILENAMES";

} // namespace

void leave_graphics_driver_to_web_process()
{
    g_setenv("GDK_GL", "disable", FALSE);

    const char* set_before = g_getenv(EGL_VENDOR_FILES);
    const std::optional<std::string> before = set_before ? std::optional<std::string>(set_before) : std::nullopt;
    g_setenv(EGL_VENDOR_FILES, "", TRUE); // no vendor file: no driver
    eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (before)
        g_setenv(EGL_VENDOR_FILES, before->c_str(), TRUE);
    else
        g_unsetenv(EGL_VENDOR_FILES);
}

} // namespace mirvo
