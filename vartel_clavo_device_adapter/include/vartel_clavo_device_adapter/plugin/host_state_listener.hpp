#pragma once
// The custom-property listener that tells the host its project changed.

#include "clap_abi/host.hpp"
#include "clap_abi/state.hpp"
#include "vartel_clavo_device_adapter/plugin/parameter_event_hub.hpp"

namespace vartel::clavo_device_adapter {

// [main-thread] For every changed property, whatever its key, calls the host's `mark_dirty`;
// does nothing when the host has no "clap.state" (null `state`) or no such function.
inline CustomPropertyListener mark_host_state_dirty(const clap::clap_host* host,
                                                    const clap::clap_host_state* state) {
    auto mark_dirty = state != nullptr ? state->mark_dirty : nullptr;
    return [host, mark_dirty](const std::string&) {
        if (mark_dirty != nullptr) {
            mark_dirty(host);
        }
    };
}

} // namespace vartel::clavo_device_adapter
