#pragma once

#include <string>
#include <string_view>

namespace mirvo {

// Endpoint ids travel through the program as UTF-8 text and go back to the system as UTF-16.
std::string to_utf8(std::wstring_view text);
std::wstring to_wide(std::string_view text);

} // namespace mirvo
