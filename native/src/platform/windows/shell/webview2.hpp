#pragma once

// The WebView2 SDK's interfaces as mingw-w64 takes them. The build restores the SDK and makes
// webview2_uuids.hpp from its header.
#include <windows.h>

#include <objidl.h>

#ifndef DECLSPEC_XFGVIRT
// MSVC's guard of virtual calls, which newer SDK headers ask for; mingw-w64 10 knows nothing of it.
#define DECLSPEC_XFGVIRT(base, func)
#endif

#include <WebView2.h>

#include "webview2_uuids.hpp"
