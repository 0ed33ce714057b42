#pragma once

#include <mutex>
#include <string>

namespace mirvo {

// The access token of the last successful sign-in; empty means signed out.
// Every operation holds the token lock for exactly one read or one write.
class AccessToken {
public:
    bool is_set() const;
    std::string copy() const;
    void replace(std::string token);
    void clear();

private:
    mutable std::mutex m_lock;
    std::string m_value;
};

} // namespace mirvo
