#pragma once
// The one header shell code includes for the WebView2 interfaces: the SDK's `WebView2.h` when
// the include path has it, otherwise our own declarations of the part the shell uses.

#if __has_include(<WebView2.h>)
#include <WebView2.h>
#define WEBVIEW2_ABI_USES_SDK 1
#else
#include "webview2_abi/declarations.hpp"
#define WEBVIEW2_ABI_USES_SDK 0
#endif
