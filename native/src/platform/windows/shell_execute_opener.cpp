/*
 * Hands a text to the shell only after checking its scheme, its bytes and the first character of
 * its host; a text that fails is dropped with nothing told to the caller.
 */
#include "platform/windows/shell_execute_opener.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include <windows.h>

#include <shellapi.h>

#include "platform/windows/wide_text.hpp"

namespace mirvo {

bool opens_as_web_address(std::string_view uri)
{
    constexpr std::array<std::string_view, 2> schemes { "http://", "https://" };
    // Taken as unsigned, the bytes of a non-ASCII UTF-8 character lie above 0x7f and pass; as
    // negative chars they would count as <= ' '.
    const bool plain = std::ranges::none_of(uri, [](unsigned char c) { return c <= ' ' || c == 0x7f; });
    return plain && std::ranges::any_of(schemes, [uri](std::string_view scheme) {
        const bool has_scheme = uri.size() > scheme.size()
            && std::ranges::equal(uri.substr(0, scheme.size()), scheme,
                [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
        return has_scheme && uri[scheme.size()] != '/';
    });
}

void ShellExecuteOpener::open(std::string_view uri)
{
    if (!opens_as_web_address(uri))
        return;
    const std::wstring address = wide_text(uri);
    // Whatever it answers, nobody acts on it.
    ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

} // namespace mirvo
