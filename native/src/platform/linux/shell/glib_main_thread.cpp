#include "platform/main_thread.hpp"

#include <memory>

#include <glib.h>

#include "platform/c_handle.hpp"

namespace mirvo {

namespace {

using Work = std::function<void()>;

gboolean run_once(gpointer work)
{
    (*static_cast<Work*>(work))();
    return G_SOURCE_REMOVE;
}

} // namespace

void post_to_main(std::function<void()> work)
{
    // The idle source owns the work from here and frees it once it has run.
    g_idle_add_full(
        G_PRIORITY_DEFAULT, run_once, std::make_unique<Work>(std::move(work)).release(), destroy_released<Work>);
}

} // namespace mirvo
