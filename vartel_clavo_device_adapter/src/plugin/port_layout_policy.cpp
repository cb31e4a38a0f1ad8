/*
 * Gives a layout that has audio outputs but neither audio nor note inputs one extra input port,
 * and passes every other layout through unchanged.
 */
#include "vartel_clavo_device_adapter/plugin/port_layout_policy.hpp"

#include "vartel_log/log.hpp"

namespace vartel::clavo_device_adapter {

AudioPortLayout normalize_port_layout_for_host(std::string_view label, AudioPortLayout audio,
                                               const std::vector<quorvane::PortInfo>& note_inputs,
                                               const std::vector<quorvane::PortInfo>&) {
    if (audio.inputs.empty() && !audio.outputs.empty() && note_inputs.empty()) {
        // The width follows the first output, so outputs of 2 and 6 channels give a 2-channel
        // input; front() is valid because outputs was just found non-empty.
        const std::uint64_t channels = audio.outputs.front().channel_count;
        audio.inputs.push_back(quorvane::PortInfo{"In", "Input", channels});
        VARTEL_LOG_INFO(k_port_layout_policy_log_target,
                        "normalize_port_layout_for_host [{}]: added dummy input bus (channels={})",
                        label, channels);
    }
    return audio;
}

} // namespace vartel::clavo_device_adapter
