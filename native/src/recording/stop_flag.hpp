#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace mirvo {

// The stop flag of a recording, shared by the record and both capture threads. It goes from
// false to true once. Waiters wake as soon as it is set instead of at their next look.
class StopFlag {
public:
    void request();
    // Returns true once the flag is set, false when `time` has passed without it.
    bool wait_for(std::chrono::nanoseconds time) const;

private:
    std::atomic<bool> m_requested { false };
    mutable std::mutex m_lock;
    mutable std::condition_variable m_set;
};

} // namespace mirvo
