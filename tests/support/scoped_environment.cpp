/*
 * Changes environment variables after noting each one's previous state, and undoes the changes on
 * destruction.
 */
#include "support/scoped_environment.hpp"

#include <cstdlib>
#include <ranges>

namespace mirvo::test {

ScopedEnvironment::~ScopedEnvironment()
{
    // Newest first, so a name changed twice ends at its oldest value: after A=1, set to 2 then 3,
    // this restores 2, then 1.
    for (const auto& [name, value] : std::views::reverse(m_saved)) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
}

void ScopedEnvironment::set(const std::string& name, const std::string& value)
{
    remember(name);
    setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnvironment::remove(const std::string& name)
{
    remember(name);
    unsetenv(name.c_str());
}

void ScopedEnvironment::remove_proxies()
{
    for (const char* name :
        { "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY" })
        remove(name);
}

void ScopedEnvironment::remember(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    // Copied, since a later setenv may invalidate getenv's pointer; nullopt keeps unset apart from
    // empty.
    m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
}

} // namespace mirvo::test
