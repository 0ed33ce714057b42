#include "service/access_token.hpp"

namespace mirvo {

bool AccessToken::is_set() const
{
    std::lock_guard guard(m_lock);
    return !m_value.empty();
}

std::string AccessToken::copy() const
{
    std::lock_guard guard(m_lock);
    return m_value;
}

void AccessToken::replace(std::string token)
{
    std::lock_guard guard(m_lock);
    m_value = std::move(token);
}

void AccessToken::clear()
{
    std::lock_guard guard(m_lock);
    m_value.clear();
}

} // namespace mirvo
