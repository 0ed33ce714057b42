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

void StopFlag::wait() const
{
    std::unique_lock guard(m_lock);
    m_set.wait(guard, [this] { return m_requested.load(); });
}

} // namespace mirvo
