#pragma once

#include <string>
#include <string_view>

namespace mirvo {

// The program's texts are UTF-8; Windows and WebView2 speak UTF-16. Malformed input becomes
// U+FFFD rather than failing.
std::wstring wide_text(std::string_view utf8);
std::string utf8_text(std::wstring_view wide);

} // namespace mirvo
