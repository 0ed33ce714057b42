#include "platform/windows/shell/missing_runtime_box.hpp"

#include <windows.h>

#include "platform/opener.hpp"
#include "platform/windows/wide_text.hpp"

namespace mirvo {

void tell_web_view_missing(const WebViewMissingNotice& notice, Opener& opener)
{
    const auto text = wide_text(notice.text);
    const auto title = wide_text(notice.title);
    // The program has no window at this point: the box comes to the front by itself.
    const int answer
        = MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_YESNO | MB_ICONERROR | MB_SETFOREGROUND | MB_TASKMODAL);
    if (answer == IDYES)
        opener.open(notice.help_address);
}

} // namespace mirvo
