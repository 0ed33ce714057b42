#pragma once

#include <memory>

#include "platform/http_client.hpp"

namespace mirvo {

// The Windows HTTPS client, made by the library mirvo_windows_https.
std::unique_ptr<HttpTransport> create_https_transport();

} // namespace mirvo
