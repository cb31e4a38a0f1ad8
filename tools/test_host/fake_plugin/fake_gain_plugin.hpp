#pragma once
// A tiny CLAP plug-in for testing the host itself: "test.fake-gain", one parameter "Gain"
// (id 1, normalised 0..1, gain = 2·value, default 0.5 = unity), applied sample-accurately;
// its state is the value as 8 bytes. It checks what a host must get right (init on the main
// thread, activate once, process only while active) and says so in the host's log.
#include "clap_abi/entry.hpp"

namespace quorvane::test_host::fake {

inline constexpr char k_plugin_id[] = "test.fake-gain";

bool entry_init(const char* plugin_path) noexcept;
void entry_deinit() noexcept;
const void* entry_get_factory(const char* factory_id) noexcept;

// The entry record for linking the plug-in into a test executable.
const clap::clap_plugin_entry* fake_gain_entry() noexcept;

// Instances alive now and entry inits not yet matched by deinit.
int live_instances() noexcept;
int entry_init_count() noexcept;

} // namespace quorvane::test_host::fake
