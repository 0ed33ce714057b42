#pragma once

// The conversions live in platform/windows/wide_text.hpp; this name is still included by the
// WebView2 shell's tests.
#include "platform/windows/wide_text.hpp"
