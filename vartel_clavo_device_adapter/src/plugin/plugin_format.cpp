/*
 * Finds which wrapper format the plug-in runs under by searching the host name for known markers
 * in order, ignoring ASCII case, and falls back to "unknown".
 */
#include "vartel_clavo_device_adapter/plugin/plugin_format.hpp"

#include <array>
#include <utility>

#include "vartel_clavo_device_adapter/plugin/host_detection.hpp"

namespace vartel::clavo_device_adapter {

std::string_view detect_plugin_format(std::string_view clap_host_name) noexcept {
    // "clap-as-au" is tested before "clap-as-aax"; the latter does not contain the former.
    constexpr std::array<std::pair<std::string_view, std::string_view>, 3> markers{{
        {"clap-as-vst3", "vst3"},
        {"clap-as-au", "au"},
        {"clap-as-aax", "aax"},
    }};
    for (const auto& [marker, format] : markers) {
        if (contains_ignore_ascii_case(clap_host_name, marker)) {
            // The view refers to a string literal, so it outlives the local array.
            return format;
        }
    }
    return "unknown";
}

} // namespace vartel::clavo_device_adapter
