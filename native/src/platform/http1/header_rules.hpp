#pragma once

#include <string_view>

#include "platform/http_client.hpp"

namespace mirvo {

// Whether a header may go out as given: the name a token, the value free of control characters
// other than tab. A CR or LF sent as it stands would split the request.
bool is_sendable_header(const HttpHeader& header);

bool same_header_name(std::string_view a, std::string_view b);

} // namespace mirvo
