/*
 * Supplies the static records from which format wrappers learn how to present the plugin as VST3,
 * AUv2 and AAX. make_wrapper_info_factories returns one factory per format, each with a callback
 * that hands out the record for index 0 and refuses other indexes. The AAX record leads on to a
 * second pair of callbacks that list its stem formats.
 */
#include "quorvane_plugin/wrapper_info_records.hpp"

#include <cstring>

namespace quorvane {
namespace {

// Shared by the three format callbacks, so raising it would make each of them answer for index 1
// with the same record.
constexpr std::uint32_t record_count = 1;

// ---- VST3 ----

constexpr clap::clap_plugin_info_as_vst3 vst3_plugin_record{
    .vendor = wrapper_vendor_name,
    .componentId = vst3_component_id.data(),
    .features = "Fx|Dynamics",
};

const clap::clap_plugin_info_as_vst3*
get_vst3_info(const clap::clap_plugin_factory_as_vst3* factory, std::uint32_t index) noexcept {
    if (factory == nullptr || index >= record_count) {
        return nullptr;
    }
    // The record has static storage, so the pointer stays valid while the module is loaded and the
    // caller must not free it.
    return &vst3_plugin_record;
}

// ---- AUv2 ----

bool get_auv2_info(const clap::clap_plugin_factory_as_auv2* factory, std::uint32_t index,
                   clap::clap_plugin_info_as_auv2* info) noexcept {
    // Nothing is written to info unless all three conditions hold, so on false the caller's buffer
    // is unchanged.
    if (factory == nullptr || info == nullptr || index >= record_count) {
        return false;
    }
    // Five bytes are the four letters of the code and the closing NUL, so each target field needs
    // room for five.
    std::memcpy(info->au_type, "aufx", 5);
    std::memcpy(info->au_subt, "Qvrl", 5);
    return true;
}

// ---- AAX ----

constexpr std::array<clap::clap_aax_stem_format_info, 2> aax_stem_formats{{
    {.name = "Mono",
     .input_stem_format = clap::CLAP_AAX_STEM_FORMAT_MONO,
     .output_stem_format = clap::CLAP_AAX_STEM_FORMAT_MONO,
     .plugin_id = clap::four_cc("QvrM"),
     .reserved = {}},
    {.name = "Stereo",
     .input_stem_format = clap::CLAP_AAX_STEM_FORMAT_STEREO,
     .output_stem_format = clap::CLAP_AAX_STEM_FORMAT_STEREO,
     .plugin_id = clap::four_cc("QvrS"),
     .reserved = {}},
}};

// Taken from the array, so the count and the bound in get_aax_info stay equal when an entry is
// added.
std::uint32_t stem_format_count() noexcept {
    return static_cast<std::uint32_t>(aax_stem_formats.size());
}

const clap::clap_aax_stem_format_info* get_aax_info(std::uint32_t index) noexcept {
    // Index 0 gives mono, 1 gives stereo, and 2 or more gives null.
    return index < aax_stem_formats.size() ? &aax_stem_formats[index] : nullptr;
}

// The product code here matches the AUv2 subtype above, and the manufacturer code matches the one
// in the AUv2 factory below. The stem formats have their own ids, one for mono and one for stereo.
constexpr clap::clap_plugin_info_as_aax aax_plugin_record{
    .category_mask = clap::CLAP_AAX_CATEGORY_DYNAMICS | clap::CLAP_AAX_CATEGORY_HARMONIC,
    .manufacturer_id = clap::four_cc("Kelt"),
    .product_id = clap::four_cc("Qvrl"),
    .reserved = {},
    .stem_format_count = &stem_format_count,
    .get_aax_info = &get_aax_info,
};

const clap::clap_plugin_info_as_aax*
get_aax_plugin_info(const clap::clap_plugin_factory_as_aax* factory, std::uint32_t index) noexcept {
    if (factory == nullptr || index >= record_count) {
        return nullptr;
    }
    return &aax_plugin_record;
}

// Version 1.0.6, one byte per part: major, minor, patch, 0.
constexpr std::uint32_t aax_plugin_version = 0x01000600;

} // namespace

// The strings and callbacks in the result have static lifetime, so the returned value can be
// copied freely.
WrapperInfoFactories make_wrapper_info_factories() noexcept {
    return WrapperInfoFactories{
        .auv2 = {.manufacturer_code = "Kelt",
                 .manufacturer_name = wrapper_vendor_name,
                 .get_auv2_info = &get_auv2_info},
        .vst3 = {.vendor = wrapper_vendor_name,
                 .vendor_url = nullptr,
                 .email_contact = nullptr,
                 .get_vst3_info = &get_vst3_info},
        .aax = {.plugin_name = "Quorvane",
                .manufacturer_name = wrapper_vendor_name,
                .version = aax_plugin_version,
                .get_aax_plugin_info = &get_aax_plugin_info},
    };
}

} // namespace quorvane
