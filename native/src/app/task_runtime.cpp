#include "app/task_runtime.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace mirvo {

namespace {

// Opened once, by the thread that detached the task's thread.
class Gate {
public:
    void open()
    {
        {
            std::lock_guard guard(m_lock);
            m_open = true;
        }
        m_opened.notify_one();
    }

    void pass()
    {
        std::unique_lock guard(m_lock);
        m_opened.wait(guard, [this] { return m_open; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_opened;
    bool m_open = false;
};

} // namespace

TaskRuntime::TaskRuntime(MainThreadPoster post_to_main)
    : m_post_to_main(std::move(post_to_main))
{
}

void TaskRuntime::spawn(std::function<void()> job)
{
    // Detached: the program may end while a task still waits on the network, and the task
    // owns everything it uses except AppState, which lives until the process ends.
    // The task starts only once its thread is detached. Windows' thread library (mingw-w64's
    // winpthreads) hands the record of a thread that ended before its detach to the next new
    // thread while the ending one still writes to it: that next task then never answers.
    auto detached = std::make_shared<Gate>();
    std::thread([detached, job = std::move(job)] {
        detached->pass();
        job();
    }).detach();
    detached->open();
}

} // namespace mirvo
