/*
 * Maps each failure kind to a one-line text; only the sending and redirect texts use the url.
 */
#include "app/client_error_text.hpp"

#include <utility>

namespace mirvo {

std::string client_error_text(const HttpFailure& failure)
{
    switch (failure.kind) {
    case HttpFailureKind::builder:
        return "builder error";
    case HttpFailureKind::sending:
        return "error sending request for url (" + failure.url + ")";
    case HttpFailureKind::redirect:
        return "error following redirect for url (" + failure.url + ")";
    case HttpFailureKind::decoding:
        return "error decoding response body";
    }
    // Reaching this is undefined behaviour, so a new kind needs its case above.
    std::unreachable();
}

} // namespace mirvo
