#pragma once

#include <memory>

#include "platform/http_client.hpp"

// The HTTPS client as a module of its own, which the program loads the first time it talks to
// the service: libcurl, OpenSSL and their dozen libraries then cost nothing at start and nothing
// in memory until then.
namespace mirvo {

inline constexpr const char* HTTPS_MODULE_FILE = "mirvo-https.so";
inline constexpr const char* HTTPS_MODULE_ENTRY = "mirvo_make_https_transport";

} // namespace mirvo

extern "C" void mirvo_make_https_transport(std::unique_ptr<mirvo::HttpTransport>& made);
