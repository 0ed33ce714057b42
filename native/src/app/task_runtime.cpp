#include "app/task_runtime.hpp"

#include <thread>

namespace mirvo {

TaskRuntime::TaskRuntime(MainThreadPoster post_to_main)
    : m_post_to_main(std::move(post_to_main))
{
}

void TaskRuntime::spawn(std::function<void()> job)
{
    // Detached: the program may end while a task still waits on the network, and the task
    // owns everything it uses except AppState, which lives until the process ends.
    std::thread(std::move(job)).detach();
}

} // namespace mirvo
