#pragma once
// The browser back-end of the fake runtime: each web view is a page of a real headless
// browser, reached through the browser relay (tools/browser_relay) over loopback TCP.
//
//   webview2_fake::FakeRuntimeOptions options;
//   options.backend_factory = webview2_fake::browser_backend_factory_from_environment();
//
// Document scripts, navigation, ExecuteScript, web messages in both directions and the
// resource requests of the view's filters go to the browser; everything the browser reports
// (messages, requests, loads, script results) is read on a thread of the back-end and raised
// on the UI thread through `PageHost::post`, so the native handlers run where they would with
// the real runtime.
//
// The relay runs a program with QUORVANE_BROWSER_RELAY set to its address; a process without
// that variable keeps the scripted back-end.

#include <string>
#include <string_view>

#include "webview2_fake/page_backend.hpp"

namespace webview2_fake {

inline constexpr std::wstring_view browser_relay_variable = L"QUORVANE_BROWSER_RELAY";

// Back-ends that each open a page of the relay at `address` ("127.0.0.1:port"). A back-end
// that cannot reach the relay says so on standard error; its scripts then fail and its page
// never loads.
[[nodiscard]] PageBackendFactory browser_backend_factory(std::string address);

// The factory for the address in QUORVANE_BROWSER_RELAY; empty (the scripted back-end) when
// the variable is not set.
[[nodiscard]] PageBackendFactory browser_backend_factory_from_environment();

} // namespace webview2_fake
