#pragma once

#include <string>
#include <string_view>

namespace mirvo {

// The program's texts are UTF-8; Win32, COM and WebView2 take and give UTF-16. Input that is not
// valid in its encoding (stray bytes, unpaired surrogates) becomes U+FFFD rather than an error.
std::wstring wide_text(std::string_view utf8);
std::string utf8_text(std::wstring_view wide);

} // namespace mirvo
