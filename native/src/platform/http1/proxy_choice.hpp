#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http1/https_address.hpp"

namespace mirvo {

// Reads one environment variable; nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

struct ProxyAddress {
    std::string host;
    std::uint16_t port = 1080;
};

// The proxy set for this address does not work with this client (another scheme than http,
// a user name, an address that cannot be read).
struct UnusableProxy { };

// The proxy an https request goes through, from the standard variables read as libcurl reads
// them: https_proxy, else HTTPS_PROXY, else all_proxy, else ALL_PROXY (a variable set empty
// means none); no proxy for a host that no_proxy, else NO_PROXY, excepts.
std::expected<std::optional<ProxyAddress>, UnusableProxy> proxy_for(
    const HttpsAddress& address, const EnvironmentLookup& environment);

// Whether a NO_PROXY list excepts the host: "*" alone excepts every host; otherwise names
// separated by commas or spaces, each matching itself and the names under it (a leading dot
// optional), and IPv4 addresses with an optional prefix length ("10.0.0.0/8").
bool proxy_excepts(std::string_view no_proxy, std::string_view host);

} // namespace mirvo
