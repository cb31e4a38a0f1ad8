#pragma once
// An instance's initialisation and teardown: `plugin_init` builds the main-thread record that
// every later call of the instance works on; `drop_plugin_main_thread` releases it.
//
// [main-thread] Both run on the host's main thread. `plugin_init` takes the instance's hold
// on the process-wide run loop (the first instance binds the loop to this thread) and
// `drop_plugin_main_thread` gives it back, first of all.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "clap_abi/host.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_main_thread.hpp"
#include "vartel_clavo_device_adapter/plugin/plugin_shared.hpp"

namespace vartel::clavo_device_adapter {

// Failure texts of `plugin_init` besides the device's own messages.
inline constexpr char k_run_loop_init_failed[] = "failed to initialize run loop on main thread: ";

// [main-thread] Builds the instance's record. Failures, each with everything made so far
// released again (the run-loop hold included): the host thread-check text (also logged), the
// run-loop text above + the loop's error, a device error's message.
std::expected<std::unique_ptr<PluginMainThread>, std::string>
plugin_init(const clap::clap_host* host, std::shared_ptr<const PluginShared> shared);

// [main-thread] The plug-in object's `init`: a fresh `PluginShared` from the start data, then
// `plugin_init`.
std::expected<std::unique_ptr<PluginMainThread>, std::string>
instantiate_plugin(const PluginShared& start_data, const clap::clap_host* host);

// [main-thread] Gives back the run-loop hold, lowers the diagnostics count, then releases the
// device slot (and the device), the subscriptions and the rest. Null does nothing.
void drop_plugin_main_thread(std::unique_ptr<PluginMainThread> main_thread) noexcept;

// [any-thread] The instance number the next `plugin_init` past its run-loop step will take
// (the process-wide counter starts at 1). For tests and diagnostics.
std::uint64_t peek_next_instance_number() noexcept;

} // namespace vartel::clavo_device_adapter
