#pragma once

#include <array>
#include <string_view>

namespace mirvo {

// Whether a link the user follows away from the page goes to the system's browser (or mail or
// phone program): http, https, mailto and tel do; any other scheme (file:, javascript:, the
// page's own…) goes nowhere. The same for every window shell.
inline bool opens_outside(std::string_view uri)
{
    constexpr std::array schemes = { "http:", "https:", "mailto:", "tel:" };
    for (std::string_view scheme : schemes) {
        if (uri.starts_with(scheme))
            return true;
    }
    return false;
}

} // namespace mirvo
