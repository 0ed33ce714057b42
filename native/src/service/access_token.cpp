/*
 * Keeps the token and its account as one value under one lock, so a reader gets a matching pair
 * from signed_in(). Separate calls may straddle a sign-in or sign-out.
 */
#include "service/access_token.hpp"

namespace mirvo {

std::string account_of_email(std::string_view email)
{
    constexpr std::string_view space = " \t\n\v\f\r";
    const auto first = email.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    // For " Ab " the first kept index is 1 and the last 2, so the length is 2 - 1 + 1 = 2.
    std::string account(email.substr(first, email.find_last_not_of(space) - first + 1));
    for (char& c : account) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return account;
}

bool AccessToken::is_set() const
{
    std::lock_guard guard(m_lock);
    return !m_value.token.empty();
}

SignedIn AccessToken::signed_in() const
{
    std::lock_guard guard(m_lock);
    return m_value;
}

std::optional<std::string> AccessToken::account() const
{
    std::lock_guard guard(m_lock);
    if (m_value.token.empty())
        return std::nullopt;
    return m_value.account;
}

void AccessToken::replace(std::string token, std::string_view email)
{
    // Worked out before locking, which keeps the lock to the assignment; an empty token drops the
    // account too.
    auto account = token.empty() ? std::string() : account_of_email(email);
    std::lock_guard guard(m_lock);
    m_value = { std::move(token), std::move(account) };
}

void AccessToken::clear()
{
    std::lock_guard guard(m_lock);
    m_value = {};
}

} // namespace mirvo
