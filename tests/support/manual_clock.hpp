#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/audio_layer.hpp"

namespace mirvo::testing {

// A clock that moves only when the test moves it: standing still, every block arrives no later
// than its samples' moment, so tracks line up by counting samples alone; moved, blocks arrive
// exactly when the test says. Safe to read from any thread.
class ManualClock final : public AudioClock {
public:
    std::chrono::nanoseconds now() const noexcept override { return std::chrono::nanoseconds(m_now.load()); }

    void set(std::chrono::nanoseconds at) { m_now = at.count(); }
    void advance(std::chrono::nanoseconds by) { m_now += by.count(); }

private:
    std::atomic<std::int64_t> m_now { 0 };
};

} // namespace mirvo::testing
