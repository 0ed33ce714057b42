#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mirvo {

// Deeper nesting than any answer or call of this program needs. Copying, comparing and writing
// a JSON value recurse once per level, so a value nested tens of thousands deep (a 120 KB body
// is enough) would overflow the stack wherever it goes next.
inline constexpr std::size_t MAX_JSON_DEPTH = 256;

// True when no array or object in `text` lies deeper than MAX_JSON_DEPTH. Brackets inside
// strings do not count; the text need not be valid JSON.
inline bool json_depth_within_limit(std::string_view text)
{
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > MAX_JSON_DEPTH)
                return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

// Parses text from outside the program: a discarded value (is_discarded()) for text that is not
// JSON, and likewise for JSON nested deeper than MAX_JSON_DEPTH. A NUL byte is never JSON, but
// the parser takes it for the end of the text and would read what precedes it as the whole.
inline nlohmann::json read_json(std::string_view text)
{
    if (text.find('\0') != std::string_view::npos || !json_depth_within_limit(text))
        return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(text, nullptr, false);
}

} // namespace mirvo
