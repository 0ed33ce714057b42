/*
 * Decides from environment variables whether a server is reached directly or through a proxy.
 * There are three outcomes: no proxy, a proxy's address, or a setting that cannot be used, which
 * is an error and not a direct connection. The exception list is read first, so a host on it goes
 * direct even if the proxy setting is unusable. Hosts are matched by their form: IPv4 by network,
 * IPv6 as text, names by domain suffix.
 */
#include "platform/http1/proxy_choice.hpp"

#include <array>
#include <charconv>

#include "platform/http1/header_rules.hpp"

namespace mirvo {

namespace {

std::optional<std::string> first_set(
    const EnvironmentLookup& environment, std::string_view lower, std::string_view upper)
{
    // A lower-case variable that is set but empty still wins, and the upper-case one is not asked.
    if (auto value = environment(lower))
        return value;
    return environment(upper);
}

std::optional<std::uint32_t> ipv4(std::string_view text)
{
    std::array<unsigned, 4> parts {};
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            if (at == end || *at != '.')
                return std::nullopt;
            ++at;
        }
        const auto [next, error] = std::from_chars(at, end, parts[i]);
        if (error != std::errc() || next == at || parts[i] > 255)
            return std::nullopt;
        at = next;
    }
    if (at != end)
        return std::nullopt;
    return parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3];
}

bool excepts_address(std::string_view entry, std::uint32_t host)
{
    // An entry without a slash must match in all 32 bits.
    unsigned bits = 32;
    if (const auto slash = entry.find('/'); slash != std::string_view::npos) {
        const auto text = entry.substr(slash + 1);
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bits);
        if (error != std::errc() || end != text.data() + text.size() || bits > 32)
            return false;
        entry = entry.substr(0, slash);
    }
    const auto network = ipv4(entry);
    if (!network)
        return false;
    const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t(0) << (32 - bits);
    return (*network & mask) == (host & mask);
}

bool excepts_name(std::string_view entry, std::string_view host)
{
    if (entry.starts_with('.'))
        entry.remove_prefix(1);
    if (entry.ends_with('.'))
        entry.remove_suffix(1);
    // An entry longer than the host is refused here, which keeps the index below from wrapping
    // under zero.
    if (entry.empty() || entry.size() > host.size())
        return false;
    if (entry.size() == host.size())
        return same_header_name(entry, host);
    return host[host.size() - entry.size() - 1] == '.'
        && same_header_name(host.substr(host.size() - entry.size()), entry);
}

} // namespace

bool proxy_excepts(std::string_view no_proxy, std::string_view host)
{
    // The star counts only as the whole setting, not as one entry among others.
    if (no_proxy == "*")
        return true;
    if (host.ends_with('.'))
        host.remove_suffix(1);
    const auto address = ipv4(host);
    std::size_t at = 0;
    while (at < no_proxy.size()) {
        // Skips runs of separators, so "a, ,b" yields two entries and no empty one.
        const auto start = no_proxy.find_first_not_of(", \t", at);
        if (start == std::string_view::npos)
            break;
        auto end = no_proxy.find_first_of(", \t", start);
        if (end == std::string_view::npos)
            end = no_proxy.size();
        const auto entry = no_proxy.substr(start, end - start);
        at = end;
        // IPv6 is compared as written: an entry "0:0:0:0:0:0:0:1" does not match the host "::1".
        if (address ? excepts_address(entry, *address)
                    : (host.contains(':') ? same_header_name(entry, host) : excepts_name(entry, host)))
            return true;
    }
    return false;
}

std::expected<std::optional<ProxyAddress>, UnusableProxy> proxy_for(
    const HttpsAddress& address, const EnvironmentLookup& environment)
{
    if (const auto no_proxy = first_set(environment, "no_proxy", "NO_PROXY");
        no_proxy && proxy_excepts(*no_proxy, address.host))
        return std::nullopt;
    auto setting = first_set(environment, "https_proxy", "HTTPS_PROXY");
    // Asked only when neither https variable is set. An empty https_proxy therefore means no
    // proxy, even if all_proxy names one.
    if (!setting)
        setting = first_set(environment, "all_proxy", "ALL_PROXY");
    if (!setting || setting->empty())
        return std::nullopt;

    std::string_view text = *setting;
    if (const auto scheme_end = text.find("://"); scheme_end != std::string_view::npos) {
        // Another scheme, such as "socks5", is an error; a setting without a scheme is read as an
        // http proxy.
        if (!same_header_name(text.substr(0, scheme_end), "http"))
            return std::unexpected(UnusableProxy {});
        text.remove_prefix(scheme_end + 3);
    }
    text = text.substr(0, text.find_first_of("/?#"));
    // The proxy's address read as a server's, its default port 1080 as libcurl's.
    auto parsed = parse_https_address("https://" + std::string(text));
    if (!parsed)
        return std::unexpected(UnusableProxy {});
    // The parser fills in 443 when no port is written, so port_given has to decide here, not the
    // port's value.
    return ProxyAddress { parsed->host, parsed->port_given ? parsed->port : std::uint16_t(1080) };
}

} // namespace mirvo
