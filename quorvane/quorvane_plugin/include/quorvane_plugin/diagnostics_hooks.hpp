#pragma once
// The program's diagnostics hooks: the adapter's reporting interface over the process's
// crash-report diagnostics (see diagnostics_state.hpp), and the texts of a thread report.
//
// Threads: instances coming and going and the host take the diagnostics state lock (and may
// start or close the client, up to 200 ms); breadcrumbs and reports take only the client's own
// scope lock.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvane_plugin/diagnostics_state.hpp"
#include "vartel_clavo_device_adapter/plugin/diagnostics_hooks.hpp"

namespace quorvane {

using vartel::clavo_device_adapter::DiagnosticBreadcrumb;
using vartel::clavo_device_adapter::DiagnosticsHooks;
using vartel::clavo_device_adapter::GuiFailureReport;
using vartel::clavo_device_adapter::ThreadViolationReport;

// The program's hooks over the process's diagnostics, or over `diagnostics` (tests).
std::shared_ptr<DiagnosticsHooks> make_diagnostics_hooks();
std::shared_ptr<DiagnosticsHooks> make_diagnostics_hooks(Diagnostics& diagnostics);

// The name of the threading runtime whose ids the "ThreadId(...)" texts are, used in three
// keys of the thread report's extras.
inline constexpr std::string_view k_thread_runtime_name = "std";

// The eleven (key, value) pairs of a thread report, in their fixed order.
std::vector<std::pair<std::string, std::string>>
build_thread_extras(const ThreadViolationReport& report);

// A number as the shortest decimal text that reads back as the same value ("960", "1.5").
std::string format_extra_number(double value);

} // namespace quorvane
