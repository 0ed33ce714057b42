#pragma once

#include <memory>

#include "platform/http_client.hpp"

namespace mirvo {

// The transport of the HTTPS module, loaded when the first client is asked for. Without the
// module no client can be built.
std::unique_ptr<HttpTransport> https_on_demand();

} // namespace mirvo
