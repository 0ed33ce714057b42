#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/http1/https_address.hpp"
#include "platform/http_client.hpp"

namespace mirvo {

// The method of one hop: a redirect by 301, 302 or 303 turns the POST into a GET without a body.
enum class HopMethod { post, get };

// The head of one request, in the order the Linux client sends it: the request line, Host, the
// request's own headers as given, Accept "*/*" unless given, Content-Length for a POST.
// The headers must have passed is_sendable_header.
std::string request_head(
    HopMethod method, const HttpsAddress& address, const std::vector<HttpHeader>& headers, std::uint64_t body_size);

// The head that asks a proxy for a tunnel to the address's host and port.
std::string tunnel_request_head(const HttpsAddress& address);

} // namespace mirvo
