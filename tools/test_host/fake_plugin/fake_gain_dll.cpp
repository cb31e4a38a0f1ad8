// The fake plug-in as a library file of its own, loaded by the host like the real one.
#include "fake_gain_plugin.hpp"

extern "C" __declspec(dllexport) const clap::clap_plugin_entry clap_entry = {
    clap::clap_version{1, 2, 2},
    &quorvane::test_host::fake::entry_init,
    &quorvane::test_host::fake::entry_deinit,
    &quorvane::test_host::fake::entry_get_factory,
};
