#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirvo {

// An https address taken apart as a request needs it.
struct HttpsAddress {
    std::string host; // a name, an IPv4 address, or an IPv6 address without its brackets
    std::uint16_t port = 443;
    bool port_given = false; // written in the address, and so in the Host header
    std::string target; // path and query, "/" at least; never the fragment

    // "host" or "host:port" as the Host header and a CONNECT name it; IPv6 in brackets.
    std::string authority() const;
    std::string url() const;
};

// Reads an absolute https address. Refuses every other scheme, user names and passwords, and
// bytes that may not stand in an address (spaces and control characters).
std::optional<HttpsAddress> parse_https_address(std::string_view url);

// Where a redirect's Location leads from `base`: an absolute address, one without its scheme
// ("//host/path"), an absolute path or a path relative to the base's folder. Nothing when it
// leads to another scheme or cannot be read.
std::optional<HttpsAddress> resolve_location(const HttpsAddress& base, std::string_view location);

} // namespace mirvo
