#pragma once
// Registration of the loop window's class under a name nobody in the process holds yet.

#include <optional>
#include <string>

namespace vartel::run_loop {

// Registers the class under `base`, or, when another copy of this library already holds that
// name, under `base` + "_" + a counter. Nothing when registration fails for another reason.
std::optional<std::wstring> register_window_class(const std::string& base);

} // namespace vartel::run_loop
