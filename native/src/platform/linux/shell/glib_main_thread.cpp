#include "platform/main_thread.hpp"

#include <memory>

#include <glib.h>

namespace mirvo {

void post_to_main(std::function<void()> work)
{
    auto* closure = new std::function<void()>(std::move(work)); // owned by the idle source
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        closure, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

} // namespace mirvo
