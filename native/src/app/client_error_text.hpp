#pragma once

#include <string>

#include "platform/http_client.hpp"

namespace mirvo {

// The client's one-line English description of a failure, which the commands' error texts
// embed (failure_texts).
std::string client_error_text(const HttpFailure& failure);

} // namespace mirvo
