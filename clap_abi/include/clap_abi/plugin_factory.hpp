#pragma once
// The plug-in factory and the ids of the factories a library may be asked for.

#include <cstdint>

#include "clap_abi/host.hpp"
#include "clap_abi/plugin.hpp"

namespace clap {

inline constexpr char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";
// Factories of the 1.2.2 ABI this library does not serve; named so that a request for one
// can be recognised in a log.
inline constexpr char CLAP_PLUGIN_INVALIDATION_FACTORY_ID[] = "clap.plugin-invalidation-factory/1";
inline constexpr char CLAP_PLUGIN_STATE_CONVERTER_FACTORY_ID[] =
    "clap.plugin-state-converter-factory/1";
inline constexpr char CLAP_PRESET_DISCOVERY_FACTORY_ID[] = "clap.preset-discovery-factory/2";
inline constexpr char CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT[] =
    "clap.preset-discovery-factory/draft-2";

// Preset-discovery values (not served by this library).
inline constexpr std::uint32_t CLAP_PRESET_DISCOVERY_LOCATION_FILE = 0;
inline constexpr std::uint32_t CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN = 1;
inline constexpr std::uint32_t CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT = 1;
inline constexpr std::uint32_t CLAP_PRESET_DISCOVERY_IS_USER_CONTENT = 2;
inline constexpr std::uint32_t CLAP_PRESET_DISCOVERY_IS_DEMO_CONTENT = 4;
inline constexpr std::uint32_t CLAP_PRESET_DISCOVERY_IS_FAVORITE = 8;

struct clap_plugin_factory {
    // [thread-safe]
    std::uint32_t (*get_plugin_count)(const clap_plugin_factory* factory);
    // [thread-safe] Null when index is not below the count.
    const clap_plugin_descriptor* (*get_plugin_descriptor)(const clap_plugin_factory* factory,
                                                           std::uint32_t index);
    // [main-thread] A new plug-in object (not yet initialised), or null.
    const clap_plugin* (*create_plugin)(const clap_plugin_factory* factory, const clap_host* host,
                                        const char* plugin_id);
};
static_assert(sizeof(clap_plugin_factory) == 24 && alignof(clap_plugin_factory) == 8);
static_assert(offsetof(clap_plugin_factory, get_plugin_count) == 0);
static_assert(offsetof(clap_plugin_factory, get_plugin_descriptor) == 8);
static_assert(offsetof(clap_plugin_factory, create_plugin) == 16);

} // namespace clap
