/*
 * Judges by the text alone whether it is a web address: the scheme in any letter case, then a
 * host, with no space or control character anywhere.
 */
#include "app/web_address.hpp"

#include <algorithm>
#include <cctype>

namespace mirvo {

namespace {

// Only `text` is lower-cased, so `prefix` must be given in lower case.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size()
        && std::ranges::equal(text.substr(0, prefix.size()), prefix,
            [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

} // namespace

bool is_web_address(std::string_view text)
{
    for (std::string_view scheme : { "http://", "https://" }) {
        if (!starts_with_ignoring_case(text, scheme))
            continue;
        const auto rest = text.substr(scheme.size());
        const bool has_host = !rest.empty() && rest.front() != '/';
        const bool plain = std::ranges::none_of(text, [](unsigned char c) { return c <= ' ' || c == 0x7f; });
        return has_host && plain;
    }
    return false;
}

} // namespace mirvo
