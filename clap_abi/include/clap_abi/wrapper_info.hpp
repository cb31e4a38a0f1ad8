#pragma once
// Info factories that format wrappers ask a CLAP library for, so that the wrapped plug-in can
// carry what VST3, AUv2 and AAX need and CLAP does not: vendor, class ids, codes, categories.
//
// The VST3 and AUv2 records follow the CLAP-to-VST3/AUv2 wrapper's extension layout (wrapper
// version 0.12.1); the AAX records follow the AAX wrapper's layout. All are read-only data
// with bounds-checked getters, callable from any thread.

#include <cstdint>

#include "clap_abi/version.hpp"

namespace clap {

inline constexpr char CLAP_PLUGIN_FACTORY_INFO_VST3[] = "clap.plugin-factory-info-as-vst3/0";
inline constexpr char CLAP_PLUGIN_AS_VST3[] = "clap.plugin-info-as-vst3/0";
inline constexpr char CLAP_PLUGIN_FACTORY_INFO_AUV2[] = "clap.plugin-factory-info-as-auv2.draft0";
inline constexpr char CLAP_PLUGIN_FACTORY_INFO_AAX[] = "clap.plugin-factory-info-as-aax/1";

// ---- VST3 ----

struct clap_plugin_info_as_vst3 {
    const char* vendor;              // null: the factory's vendor
    const std::uint8_t* componentId; // 16 bytes (a VST3 TUID), null: derived from the CLAP id
    const char* features;            // VST3 sub-categories, "|"-separated
};
static_assert(sizeof(clap_plugin_info_as_vst3) == 24 && alignof(clap_plugin_info_as_vst3) == 8);
static_assert(offsetof(clap_plugin_info_as_vst3, vendor) == 0);
static_assert(offsetof(clap_plugin_info_as_vst3, componentId) == 8);
static_assert(offsetof(clap_plugin_info_as_vst3, features) == 16);

struct clap_plugin_factory_as_vst3 {
    const char* vendor;
    const char* vendor_url;
    const char* email_contact;
    // [thread-safe] The record for the plug-in at index (the plug-in factory's order), or null.
    const clap_plugin_info_as_vst3* (*get_vst3_info)(const clap_plugin_factory_as_vst3* factory,
                                                     std::uint32_t index);
};
static_assert(sizeof(clap_plugin_factory_as_vst3) == 32 &&
              alignof(clap_plugin_factory_as_vst3) == 8);
static_assert(offsetof(clap_plugin_factory_as_vst3, vendor) == 0);
static_assert(offsetof(clap_plugin_factory_as_vst3, vendor_url) == 8);
static_assert(offsetof(clap_plugin_factory_as_vst3, email_contact) == 16);
static_assert(offsetof(clap_plugin_factory_as_vst3, get_vst3_info) == 24);

// ---- AUv2 ----

struct clap_plugin_info_as_auv2 {
    char au_type[5]; // four characters and a NUL, e.g. "aufx"
    char au_subt[5];
};
static_assert(sizeof(clap_plugin_info_as_auv2) == 10 && alignof(clap_plugin_info_as_auv2) == 1);
static_assert(offsetof(clap_plugin_info_as_auv2, au_type) == 0);
static_assert(offsetof(clap_plugin_info_as_auv2, au_subt) == 5);

struct clap_plugin_factory_as_auv2 {
    const char* manufacturer_code; // four characters
    const char* manufacturer_name;
    // [thread-safe] Fills info and answers true for a known index; false leaves it untouched.
    bool (*get_auv2_info)(const clap_plugin_factory_as_auv2* factory, std::uint32_t index,
                          clap_plugin_info_as_auv2* info);
};
static_assert(sizeof(clap_plugin_factory_as_auv2) == 24 &&
              alignof(clap_plugin_factory_as_auv2) == 8);
static_assert(offsetof(clap_plugin_factory_as_auv2, manufacturer_code) == 0);
static_assert(offsetof(clap_plugin_factory_as_auv2, manufacturer_name) == 8);
static_assert(offsetof(clap_plugin_factory_as_auv2, get_auv2_info) == 16);

// ---- AAX ----

// A stem format is (format index << 16) | channel count.
inline constexpr std::uint32_t CLAP_AAX_STEM_FORMAT_MONO = 0x00000001;
inline constexpr std::uint32_t CLAP_AAX_STEM_FORMAT_STEREO = 0x00010002;
// AAX category bits.
inline constexpr std::uint32_t CLAP_AAX_CATEGORY_DYNAMICS = 0x00000002;
inline constexpr std::uint32_t CLAP_AAX_CATEGORY_HARMONIC = 0x00000040;

// One channel layout the AAX plug-in offers.
struct clap_aax_stem_format_info {
    const char* name;
    std::uint32_t input_stem_format;
    std::uint32_t output_stem_format;
    std::uint32_t plugin_id; // FourCC, first character in the most significant byte
    std::uint8_t reserved[4];
};
static_assert(sizeof(clap_aax_stem_format_info) == 24 && alignof(clap_aax_stem_format_info) == 8);
static_assert(offsetof(clap_aax_stem_format_info, name) == 0);
static_assert(offsetof(clap_aax_stem_format_info, input_stem_format) == 8);
static_assert(offsetof(clap_aax_stem_format_info, output_stem_format) == 12);
static_assert(offsetof(clap_aax_stem_format_info, plugin_id) == 16);
static_assert(offsetof(clap_aax_stem_format_info, reserved) == 20);

struct clap_plugin_info_as_aax {
    std::uint32_t category_mask;   // CLAP_AAX_CATEGORY_* bits
    std::uint32_t manufacturer_id; // FourCC
    std::uint32_t product_id;      // FourCC
    std::uint8_t reserved[28];     // fields this plug-in leaves empty; all zero
    // [thread-safe]
    std::uint32_t (*stem_format_count)();
    // [thread-safe] The row at index, or null.
    const clap_aax_stem_format_info* (*get_aax_info)(std::uint32_t index);
};
static_assert(sizeof(clap_plugin_info_as_aax) == 56 && alignof(clap_plugin_info_as_aax) == 8);
static_assert(offsetof(clap_plugin_info_as_aax, category_mask) == 0);
static_assert(offsetof(clap_plugin_info_as_aax, manufacturer_id) == 4);
static_assert(offsetof(clap_plugin_info_as_aax, product_id) == 8);
static_assert(offsetof(clap_plugin_info_as_aax, reserved) == 12);
static_assert(offsetof(clap_plugin_info_as_aax, stem_format_count) == 40);
static_assert(offsetof(clap_plugin_info_as_aax, get_aax_info) == 48);

struct clap_plugin_factory_as_aax {
    const char* plugin_name;
    const char* manufacturer_name;
    std::uint32_t version; // one byte per part: major, minor, patch, 0
    // [thread-safe] The record for the plug-in at index, or null.
    const clap_plugin_info_as_aax* (*get_aax_plugin_info)(const clap_plugin_factory_as_aax* factory,
                                                          std::uint32_t index);
};
static_assert(sizeof(clap_plugin_factory_as_aax) == 32 && alignof(clap_plugin_factory_as_aax) == 8);
static_assert(offsetof(clap_plugin_factory_as_aax, plugin_name) == 0);
static_assert(offsetof(clap_plugin_factory_as_aax, manufacturer_name) == 8);
static_assert(offsetof(clap_plugin_factory_as_aax, version) == 16);
static_assert(offsetof(clap_plugin_factory_as_aax, get_aax_plugin_info) == 24);

// A FourCC as a 32-bit number: the first character in the most significant byte.
constexpr std::uint32_t four_cc(const char (&code)[5]) noexcept {
    return (std::uint32_t{static_cast<unsigned char>(code[0])} << 24) |
           (std::uint32_t{static_cast<unsigned char>(code[1])} << 16) |
           (std::uint32_t{static_cast<unsigned char>(code[2])} << 8) |
           std::uint32_t{static_cast<unsigned char>(code[3])};
}
static_assert(four_cc("Kelt") == 0x4B656C74);

} // namespace clap
