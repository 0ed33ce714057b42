/*
 * Converts UTF-16 to UTF-8 in two calls, the first measuring and the second writing; empty text
 * returns early, because WideCharToMultiByte fails for a length of zero.
 */
#include "platform/windows/shell/utf8_text.hpp"

#include <windows.h>

namespace mirvo {

std::string utf8_text(std::wstring_view wide)
{
    if (wide.empty())
        return {};
    const int size
        = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size, nullptr, nullptr);
    return utf8;
}

} // namespace mirvo
