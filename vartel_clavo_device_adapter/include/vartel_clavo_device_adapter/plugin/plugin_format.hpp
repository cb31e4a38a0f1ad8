#pragma once
// Which plug-in format a host reaches us through. A format wrapper presents itself to the CLAP
// side with a host name carrying its kind, e.g. "My Host (clap-as-vst3)".

#include <string_view>

namespace vartel::clavo_device_adapter {

// "vst3", "au" or "aax" when the host name, with ASCII letters lower-cased, contains
// "clap-as-vst3", "clap-as-au" or "clap-as-aax" (tested in that order); else "unknown".
// [any thread] Never fails.
std::string_view detect_plugin_format(std::string_view clap_host_name) noexcept;

} // namespace vartel::clavo_device_adapter
