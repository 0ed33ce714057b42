/*
 * Converts text between UTF-16 and UTF-8 with two system calls: the first measures, the second
 * fills a string of that size. Lengths are passed explicitly, so no terminator is needed or
 * counted.
 */
#include "platform/windows/audio/wide_text.hpp"

#include <windows.h>

namespace mirvo {

std::string to_utf8(std::wstring_view text)
{
    // The system call treats a length of 0 as an error, so empty text is answered here.
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    // A failed measurement gives 0 and so an empty result.
    std::string result(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, result.data(), bytes, nullptr, nullptr);
    return result;
}

std::wstring to_wide(std::string_view text)
{
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring result(static_cast<std::size_t>(units > 0 ? units : 0), L'\0');
    if (units > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), size, result.data(), units);
    return result;
}

} // namespace mirvo
