#pragma once

#include <string>
#include <string_view>

namespace mirvo {

// UTF-8, the program's texts, as the UTF-16 that Win32's wide functions take; bytes that are not
// UTF-8 become U+FFFD.
std::wstring wide_text(std::string_view utf8);

} // namespace mirvo
