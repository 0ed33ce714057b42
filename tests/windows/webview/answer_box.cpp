// A user at the screen, for tests of whole programs under Wine: waits for the message box with
// the given title, prints its text (UTF-8) and whether a window of the given class was shown
// under it, and answers it as a click on Yes or No would.
// Usage: answer_box TITLE WINDOW_CLASS yes|no   Ends 0 once it answered, 2 if no box came in a minute.

#include <cstdio>
#include <string>
#include <string_view>

#include <windows.h>

#include "platform/windows/wide_text.hpp"

namespace {

BOOL CALLBACK collect_text(HWND child, LPARAM into)
{
    wchar_t kind[16] {};
    GetClassNameW(child, kind, 16);
    if (std::wstring_view(kind) == L"Static") {
        // Asked of the control itself: GetWindowText would not ask a window of another process.
        wchar_t text[512] {};
        SendMessageW(child, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
        *reinterpret_cast<std::wstring*>(into) += text;
    }
    return TRUE;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 4)
        return 64;
    const int answer = std::wstring_view(argv[3]) == L"yes" ? IDYES : IDNO;
    for (int tries = 0; tries < 3000; ++tries) {
        if (HWND box = FindWindowW(L"#32770", argv[1])) {
            std::wstring text;
            EnumChildWindows(box, collect_text, reinterpret_cast<LPARAM>(&text));
            if (text.empty()) { // the box is there, its text not yet
                Sleep(20);
                continue;
            }
            HWND program = FindWindowW(argv[2], nullptr);
            std::printf("%s\nprogram window shown: %s\n", mirvo::utf8_text(text).c_str(),
                program && IsWindowVisible(program) ? "yes" : "no");
            std::fflush(stdout);
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
            return 0;
        }
        Sleep(20);
    }
    return 2;
}
