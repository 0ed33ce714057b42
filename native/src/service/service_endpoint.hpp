#pragma once

#include <string>
#include <string_view>

namespace mirvo {

// Where the service lives and which root authorities vouch for it. The program uses the
// built-in one; tests point the same code at a local server.
struct ServiceEndpoint {
    std::string api_base; // e.g. "https://mirvo.ru/api", no trailing slash
    std::string_view trusted_roots_pem; // PEM bundle handed to the TLS layer
};

} // namespace mirvo
