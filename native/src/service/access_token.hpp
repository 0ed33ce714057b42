#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace mirvo {

// How an e-mail address names an account here: without surrounding white space, and with
// ASCII letters in lower case, so that "Anna@Example.ru " and "anna@example.ru" are one account.
std::string account_of_email(std::string_view email);

// The token and the account it was given for, read together.
struct SignedIn {
    std::string token; // empty: signed out
    std::string account; // account_of_email of the sign-in's e-mail address
};

// The access token of the last successful sign-in, with the account it was given for (never the
// password); an empty token means signed out. Every operation holds the token lock for exactly
// one read or one write.
class AccessToken {
public:
    bool is_set() const;
    SignedIn signed_in() const;
    // The account of the signed-in user; nullopt when signed out.
    std::optional<std::string> account() const;
    // `email` as the user signed in with it; only its account is kept.
    void replace(std::string token, std::string_view email = {});
    void clear();

private:
    mutable std::mutex m_lock;
    SignedIn m_value;
};

} // namespace mirvo
