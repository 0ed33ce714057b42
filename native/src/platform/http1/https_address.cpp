/*
 * Splits https addresses into host, port and target, and works out where a redirect leads. Parsing
 * checks the characters and the scheme, reads the authority, then normalises the rest: fragment
 * dropped, a leading '/' ensured, dot segments removed. Redirects that name a host go through the
 * same parser; the other forms are built on a copy of the base and keep its host and port. A
 * parsed target starts with '/', and the path functions rely on that.
 */
#include "platform/http1/https_address.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace mirvo {

namespace {

bool is_address_character(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte != 0x7f;
}

// Only the text is lowered, so the prefix has to be given in lower case.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size()
        && std::ranges::equal(text.substr(0, prefix.size()), prefix,
            [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// "host", "host:port", "[v6]" or "[v6]:port"; the port 1 to 65535.
bool read_authority(std::string_view authority, HttpsAddress& address)
{
    // On failure the address may already be partly filled, so the caller must drop it.
    if (authority.empty() || authority.contains('@'))
        return false;
    std::string_view host = authority;
    std::string_view port;
    if (authority.front() == '[') {
        const auto close = authority.find(']');
        // A closing bracket at position 1 means "[]", a host with nothing in it.
        if (close == std::string_view::npos || close == 1)
            return false;
        host = authority.substr(1, close - 1);
        const auto rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return false;
            port = rest.substr(1);
        }
        if (!std::ranges::all_of(
                host, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; }))
            return false;
        address.port_given = !rest.empty();
    } else {
        // Splitting at the first colon refuses an IPv6 address without brackets: "fe80::1" becomes
        // host "fe80" with port ":1", which is no number, and "::1" has an empty host.
        const auto colon = authority.find(':');
        if (colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
            address.port_given = true;
        }
        if (host.empty() || host.contains('[') || host.contains(']'))
            return false;
    }
    if (address.port_given) {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
        // "host:" and "host:443x" are refused: once a colon is written, a whole number must follow
        // it.
        if (port.empty() || error != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
            return false;
        address.port = static_cast<std::uint16_t>(value);
    }
    address.host = std::string(host);
    return true;
}

std::string without_fragment(std::string_view reference)
{
    return std::string(reference.substr(0, reference.find('#')));
}

// The folder of a target's path, ending in '/'.
std::string_view folder_of(std::string_view target)
{
    // The query is cut first because it may hold slashes: "/a/b?x=/c" gives "/a/".
    const auto path = target.substr(0, target.find('?'));
    return path.substr(0, path.rfind('/') + 1);
}

// Takes "." and ".." segments out of a path, as a browser does when it resolves a reference.
std::string without_dot_segments(std::string_view target)
{
    // The query is set aside and added back untouched, so dots in it survive: "/a/b/../c?x=.."
    // becomes "/a/c?x=..".
    const auto query_at = target.find('?');
    const auto path = target.substr(0, query_at);
    std::string output;
    std::size_t at = 0;
    while (at < path.size()) {
        // `at` stands on a segment's own slash, so the search starts one further on.
        auto next = path.find('/', at + 1);
        if (next == std::string_view::npos)
            next = path.size();
        const auto segment = path.substr(at, next - at); // "/name"
        if (segment == "/." || segment == "/..") {
            if (segment == "/..") {
                // Drops the last segment kept so far. With nothing left to drop the output stays
                // empty, so "/../x" gives "/x" and cannot climb above the root.
                const auto last = output.rfind('/');
                output.erase(last == std::string::npos ? 0 : last);
            }
            // A dot segment at the end names a folder, so its slash is kept: "/a/b/.." gives
            // "/a/".
            if (next == path.size())
                output += '/';
        } else {
            output += segment;
        }
        at = next;
    }
    if (output.empty())
        output = "/";
    if (query_at != std::string_view::npos)
        output += target.substr(query_at);
    return output;
}

} // namespace

std::string HttpsAddress::authority() const
{
    // A colon in the host can only come from an IPv6 address, as read_authority() cuts other hosts
    // at the first colon.
    std::string text = host.contains(':') ? "[" + host + "]" : host;
    if (port_given)
        text += ":" + std::to_string(port);
    return text;
}

std::string HttpsAddress::url() const { return "https://" + authority() + target; }

std::optional<HttpsAddress> parse_https_address(std::string_view url)
{
    if (!std::ranges::all_of(url, is_address_character) || !starts_with_ignoring_case(url, "https://"))
        return std::nullopt;
    const auto rest = url.substr(8);
    const auto authority_end = rest.find_first_of("/?#");
    HttpsAddress address;
    if (!read_authority(rest.substr(0, authority_end), address))
        return std::nullopt;
    const auto reference = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
    address.target = without_fragment(reference);
    if (address.target.empty() || address.target.front() == '?')
        address.target.insert(0, "/");
    address.target = without_dot_segments(address.target);
    return address;
}

std::optional<HttpsAddress> resolve_location(const HttpsAddress& base, std::string_view location)
{
    if (location.empty() || !std::ranges::all_of(location, is_address_character))
        return std::nullopt;
    // Has to come before the test for a single leading '/', which would take the host for a path.
    if (location.starts_with("//"))
        return parse_https_address("https:" + std::string(location));
    const auto scheme_end = location.find(':');
    const auto first_other = location.find_first_of("/?#");
    if (scheme_end != std::string_view::npos && (first_other == std::string_view::npos || scheme_end < first_other))
        return parse_https_address(location);
    HttpsAddress address = base;
    const auto reference = without_fragment(location);
    // A bare fragment such as "#top" leads back to the base itself.
    if (reference.empty())
        return address;
    // From the base target "/a/b?x", "/c" gives "/c", "?y" gives "/a/b?y" and "c" gives "/a/c".
    if (reference.front() == '/')
        address.target = reference;
    else if (reference.front() == '?')
        address.target = base.target.substr(0, base.target.find('?')) + reference;
    else
        address.target = std::string(folder_of(base.target)) + reference;
    address.target = without_dot_segments(address.target);
    return address;
}

} // namespace mirvo
