#pragma once
// The info factories the entry answers for format wrappers: what VST3, AUv2 and AAX need and
// CLAP does not carry. The vendor name "Brisomade" appears only here, never in the CLAP
// descriptor. All records are constant; the getters are bounds-checked look-ups.

#include <array>
#include <cstdint>

#include "clap_abi/wrapper_info.hpp"

namespace quorvane {

// The plug-in's VST3 class id. Fixed forever: hosts store it in projects to find the plug-in
// again, so changing it orphans every saved project.
inline constexpr std::array<std::uint8_t, 16> vst3_component_id{
    0x51, 0x56, 0x52, 0x4C, 0x9B, 0x3E, 0x4D, 0x27, 0xA8, 0x61, 0x0C, 0xF4, 0x7E, 0x15, 0xD2, 0x93};

inline constexpr char wrapper_vendor_name[] = "Brisomade";

// The three info factories, in the order the entry stores them.
struct WrapperInfoFactories {
    clap::clap_plugin_factory_as_auv2 auv2;
    clap::clap_plugin_factory_as_vst3 vst3;
    clap::clap_plugin_factory_as_aax aax;
};

// [any thread] The filled-in tables; their getters answer null (or false) for an index beyond
// the one plug-in and for a null factory pointer.
WrapperInfoFactories make_wrapper_info_factories() noexcept;

} // namespace quorvane
