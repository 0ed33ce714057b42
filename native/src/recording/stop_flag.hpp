#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace mirvo {

// The stop flag of a recording, shared by the record and both capture threads. It goes from
// false to true once. Waiters wake as soon as it is set instead of at their next look.
class StopFlag {
public:
    void request();
    // Returns once the flag is set (at once if it already is).
    void wait() const;

private:
    std::atomic<bool> m_requested { false };
    mutable std::mutex m_lock;
    mutable std::condition_variable m_set;
};

} // namespace mirvo
