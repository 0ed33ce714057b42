#pragma once

#include <string>
#include <string_view>

namespace mirvo {

// UTF-16 from Windows and WebView2 as the program's UTF-8; unpaired surrogates become U+FFFD.
std::string utf8_text(std::wstring_view wide);

} // namespace mirvo
