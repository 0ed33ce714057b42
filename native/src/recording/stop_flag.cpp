#include "recording/stop_flag.hpp"

namespace mirvo {

void StopFlag::request()
{
    {
        // Set under the lock so that a waiter between its check and its sleep cannot miss it.
        std::lock_guard guard(m_lock);
        m_requested = true;
    }
    m_set.notify_all();
}

bool StopFlag::wait_for(std::chrono::nanoseconds time) const
{
    std::unique_lock guard(m_lock);
    return m_set.wait_for(guard, time, [this] { return m_requested.load(); });
}

} // namespace mirvo
