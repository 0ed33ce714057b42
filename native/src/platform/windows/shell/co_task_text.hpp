#pragma once

#include <string>

#include <objbase.h>

#include "platform/c_handle.hpp"
#include "platform/windows/wide_text.hpp"

namespace mirvo {

// A text WebView2 hands out, which the caller frees with CoTaskMemFree.
using CoTaskText = CHandle<wchar_t, CoTaskMemFree>;

// Takes such a text as UTF-8 and frees it; empty when there is none.
inline std::string taken_text(wchar_t* handed_out)
{
    const CoTaskText text(handed_out);
    return text ? utf8_text(text.get()) : std::string();
}

} // namespace mirvo
