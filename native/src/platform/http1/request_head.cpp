/*
 * Builds the text that opens an HTTP/1.1 exchange: the request's own head, or the CONNECT head
 * sent to a proxy first. Each ends with its blank line, so the body or the tunnelled bytes can
 * follow directly.
 */
#include "platform/http1/request_head.hpp"

#include <algorithm>

#include "platform/http1/header_rules.hpp"

namespace mirvo {

namespace {

// The host and port always, even 443: what a proxy is asked to connect to.
std::string tunnel_target(const HttpsAddress& address)
{
    // Works on a copy, so the caller's address keeps its own port_given and request_head still
    // writes Host as before.
    HttpsAddress with_port = address;
    with_port.port_given = true;
    return with_port.authority();
}

} // namespace

std::string request_head(
    HopMethod method, const HttpsAddress& address, const std::vector<HttpHeader>& headers, std::uint64_t body_size)
{
    std::string head = method == HopMethod::post ? "POST " : "GET ";
    head += address.target + " HTTP/1.1\r\nHost: " + address.authority() + "\r\n";
    for (const auto& header : headers)
        head += header.value.empty() ? header.name + ":\r\n" : header.name + ": " + header.value + "\r\n";
    if (std::ranges::none_of(headers, [](const HttpHeader& header) { return same_header_name(header.name, "Accept"); }))
        head += "Accept: */*\r\n";
    // A GET ignores body_size; a POST with an empty body still states "Content-Length: 0".
    if (method == HopMethod::post)
        head += "Content-Length: " + std::to_string(body_size) + "\r\n";
    head += "\r\n";
    return head;
}

std::string tunnel_request_head(const HttpsAddress& address)
{
    const auto target = tunnel_target(address);
    return "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\nProxy-Connection: Keep-Alive\r\n\r\n";
}

} // namespace mirvo
