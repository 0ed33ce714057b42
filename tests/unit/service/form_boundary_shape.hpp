#pragma once

#include <cstddef>
#include <string_view>

namespace mirvo::test {

// Four groups of 16 lower-case hex digits joined by hyphens.
inline bool is_form_boundary(std::string_view text)
{
    if (text.size() != 4 * 16 + 3)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool hyphen_place = i % 17 == 16;
        if (hyphen_place ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

} // namespace mirvo::test
