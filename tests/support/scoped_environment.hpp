#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mirvo::test {

// Sets or removes environment variables for a test and puts the old values back at its end.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment();

    void set(const std::string& name, const std::string& value);
    void remove(const std::string& name);
    // Removes every proxy variable curl reads, so that a test's requests go straight out.
    void remove_proxies();

private:
    void remember(const std::string& name);

    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

} // namespace mirvo::test
