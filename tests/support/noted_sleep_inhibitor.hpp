#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sleep_inhibitor.hpp"

namespace mirvo::test {

// Notes each hold ("hold <reason>") and release in order; called from command tasks.
class NotedSleepInhibitor final : public SleepInhibitor {
public:
    void hold(std::string_view reason) override
    {
        const std::lock_guard lock(m_lock);
        m_calls.push_back("hold " + std::string(reason));
    }
    void release() override
    {
        const std::lock_guard lock(m_lock);
        m_calls.emplace_back("release");
    }

    std::vector<std::string> calls() const
    {
        const std::lock_guard lock(m_lock);
        return m_calls;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_calls;
};

} // namespace mirvo::test
