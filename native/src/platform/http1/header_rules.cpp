/*
 * Decides which characters header names and values may hold, and compares names without case.
 * Characters are widened as unsigned char, because the <cctype> functions are undefined for
 * negative values.
 */
#include "platform/http1/header_rules.hpp"

#include <algorithm>
#include <cctype>

namespace mirvo {

namespace {

bool is_token_character(unsigned char c)
{
    return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").contains(static_cast<char>(c));
}

bool is_value_character(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7f); }

} // namespace

// An empty value passes, which lets the answer parser check a name by itself.
bool is_sendable_header(const HttpHeader& header)
{
    return !header.name.empty()
        && std::ranges::all_of(header.name, [](char c) { return is_token_character(static_cast<unsigned char>(c)); })
        && std::ranges::all_of(header.value, [](char c) { return is_value_character(static_cast<unsigned char>(c)); });
}

bool same_header_name(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace mirvo
