/*
 * Checks, stores and reports the oversampling settings held in a ParameterBlock. A JSON command
 * goes through parse_oversampling_command, which fills a copy of the stored settings, and then
 * apply_oversampling, which validates the whole copy before it writes. Saved text takes another
 * path: read_oversampling_persistent_state checks its form, and the ranges are left to
 * check_oversampling. The block's fields are separate atomics accessed with relaxed order, so no
 * field's store orders another's.
 */
#include "quorvane_core_device/oversampling_settings.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "vartel_utils/strict_json.hpp"

namespace quorvane {
namespace {

using core_device_interface::DeviceErrorCode;
using core_device_interface::new_device_error;

// Taking the value as 64 bits widens the list entries for the comparison, so stored settings and
// raw JSON numbers share one test without narrowing.
template <std::size_t N>
bool allowed(const std::array<std::uint32_t, N>& list, std::uint64_t value) noexcept {
    return std::find(list.begin(), list.end(), value) != list.end();
}

DeviceError invalid(std::string message) {
    return new_device_error(std::move(message), DeviceErrorCode::INVALID_ARGUMENT);
}

// A member given as a JSON integer without sign, fraction or exponent; anything else counts
// as not given. The whole 64-bit value is kept so that a range check sees it unchanged.
std::optional<std::uint64_t> plain_unsigned(const nlohmann::json& payload, const char* key) {
    const auto it = payload.find(key);
    // So -8, 8.0 and "8" all give none, and the command parser then keeps the stored value instead
    // of reporting an error.
    if (it == payload.end() || !it->is_number_unsigned()) {
        return std::nullopt;
    }
    return it->get<std::uint64_t>();
}

// Reports both the stored custom factor and the one in force: mode 0 with custom_factor 8 gives
// effective_factor 1, and the 8 stays visible for a later switch to custom.
nlohmann::json state_object(const OversamplingSettings& s) {
    // nlohmann's object keeps its keys sorted, as the replies require.
    return nlohmann::json{
        {"adaa_enabled", s.adaa_enabled},
        {"custom_factor", s.custom_factor},
        {"effective_factor", effective_oversampling_factor(s.mode, s.custom_factor)},
        {"filter_order", s.filter_order},
        {"mode", oversampling_mode_name(s.mode)}};
}

} // namespace

// Gives a usable factor even for unchecked input: an unlisted custom factor falls back to 8, and
// an unknown mode counts as balanced, 4.
std::uint32_t effective_oversampling_factor(std::uint32_t mode,
                                            std::uint32_t custom_factor) noexcept {
    switch (mode) {
    case 0:
        return 1;
    case 2:
        return 16;
    case 3:
        return allowed(allowed_custom_factors, custom_factor) ? custom_factor : 8;
    default:
        return 4;
    }
}

// Unknown modes fall to "balanced" here too, which keeps the name in step with the factor 4 chosen
// above.
std::string_view oversampling_mode_name(std::uint32_t mode) noexcept {
    switch (mode) {
    case 0:
        return "off";
    case 2:
        return "quality";
    case 3:
        return "custom";
    default:
        return "balanced";
    }
}

OversamplingSettings read_oversampling_settings(const ParameterBlock& block) noexcept {
    // The values are positional, so their order has to follow the members of OversamplingSettings.
    return {block.oversampling_mode.load(std::memory_order_relaxed),
            block.custom_factor.load(std::memory_order_relaxed),
            block.filter_order.load(std::memory_order_relaxed),
            block.adaa_enabled.load(std::memory_order_relaxed)};
}

std::expected<void, DeviceError> check_oversampling(bool is_pro, const OversamplingSettings& s) {
    if (s.mode > 3) {
        return std::unexpected(invalid(fmt::format("Unknown oversampling mode: {}", s.mode)));
    }
    // Commands are refused earlier with their own wording, so this message speaks of restoring.
    if (s.mode == 3 && !is_pro) {
        return std::unexpected(invalid("CUSTOM oversampling cannot be restored in Quorvane"));
    }
    // Tested in every mode, not just custom: mode 0 with an unlisted factor is refused as well.
    if (!allowed(allowed_custom_factors, s.custom_factor)) {
        return std::unexpected(
            invalid(fmt::format("Unknown custom oversampling factor: {}", s.custom_factor)));
    }
    if (!allowed(allowed_filter_orders, s.filter_order)) {
        return std::unexpected(
            invalid(fmt::format("Unknown IIR filter order: {}", s.filter_order)));
    }
    return {};
}

// Nothing is stored unless the check passes. The result is true when the new settings differ from
// the stored ones, false when they were already in place.
std::expected<bool, DeviceError> apply_oversampling(ParameterBlock& block, bool is_pro,
                                                    const OversamplingSettings& s) {
    if (auto r = check_oversampling(is_pro, s); !r) {
        return std::unexpected(std::move(r.error()));
    }
    // Has to be read ahead of the stores, or the comparison at the end would see the new values.
    const OversamplingSettings before = read_oversampling_settings(block);
    block.custom_factor.store(s.custom_factor, std::memory_order_relaxed);
    block.filter_order.store(s.filter_order, std::memory_order_relaxed);
    block.oversampling_mode.store(s.mode, std::memory_order_relaxed);
    block.adaa_enabled.store(s.adaa_enabled, std::memory_order_relaxed);
    return before != s;
}

// Works as a partial update: mode is required, while an absent or wrongly typed optional member
// keeps its stored value. An error at any step leaves the block untouched.
std::expected<bool, DeviceError> parse_oversampling_command(ParameterBlock& block, bool is_pro,
                                                            const nlohmann::json& payload) {
    const auto mode_it = payload.is_object() ? payload.find("mode") : payload.end();
    // The order of these tests matters: the iterator is dereferenced only once the payload is
    // known to be an object that has the member.
    if (!payload.is_object() || mode_it == payload.end() || !mode_it->is_string()) {
        return std::unexpected(invalid("Oversampling mode is required"));
    }
    const auto& name = mode_it->get_ref<const std::string&>();
    std::uint32_t mode = 0;
    // "eco" is an accepted alias; it is stored as mode 0 and so reported back as "off".
    if (name == "off" || name == "eco") {
        mode = 0;
    } else if (name == "balanced") {
        mode = 1;
    } else if (name == "quality") {
        mode = 2;
    } else if (name == "custom") {
        mode = 3;
    } else {
        return std::unexpected(invalid(fmt::format("Unknown oversampling mode: {}", name)));
    }
    if (mode == 3 && !is_pro) {
        return std::unexpected(invalid("CUSTOM oversampling is not available in Quorvane"));
    }
    const OversamplingSettings stored = read_oversampling_settings(block);
    OversamplingSettings next = stored;
    next.mode = mode;
    // Checked on the whole number: a factor of 2^32 + 8 is not 8.
    if (const auto factor = plain_unsigned(payload, "custom_factor")) {
        if (!allowed(allowed_custom_factors, *factor)) {
            return std::unexpected(
                invalid(fmt::format("Unknown custom oversampling factor: {}", *factor)));
        }
        // The cast loses nothing, because the number has just matched a 32-bit list entry.
        next.custom_factor = static_cast<std::uint32_t>(*factor);
    }
    if (const auto order = plain_unsigned(payload, "filter_order")) {
        if (!allowed(allowed_filter_orders, *order)) {
            return std::unexpected(invalid(fmt::format("Unknown IIR filter order: {}", *order)));
        }
        next.filter_order = static_cast<std::uint32_t>(*order);
    }
    if (const auto adaa = payload.find("adaa_enabled");
        adaa != payload.end() && adaa->is_boolean()) {
        next.adaa_enabled = adaa->get<bool>();
    }
    // Values carried over from the block are checked again here together with the new ones.
    return apply_oversampling(block, is_pro, next);
}

// The custom mode is offered only when is_pro is set, matching what the parser accepts. The
// factors in the labels repeat those of effective_oversampling_factor and must change with them.
nlohmann::json oversampling_reply(const ParameterBlock& block, bool is_pro) {
    nlohmann::json modes = nlohmann::json::array();
    modes.push_back({{"label", "OFF (1x)"}, {"value", "off"}});
    modes.push_back({{"label", "BALANCED (4x)"}, {"value", "balanced"}});
    modes.push_back({{"label", "QUALITY (16x)"}, {"value", "quality"}});
    if (is_pro) {
        modes.push_back({{"label", "CUSTOM"}, {"value", "custom"}});
    }
    nlohmann::json metadata = {{"custom_factors", allowed_custom_factors},
                               {"default_state", state_object(default_oversampling_settings)},
                               {"filter_orders", allowed_filter_orders},
                               {"modes", std::move(modes)}};
    return nlohmann::json{{"metadata", std::move(metadata)},
                          {"state", state_object(read_oversampling_settings(block))}};
}

std::string write_oversampling_persistent_state(const OversamplingSettings& s) {
    // Doubled braces are fmt's escape for literal ones. Settings of 2, 8, 4, true become
    // {"mode":2,"custom_factor":8,"filter_order":4,"adaa_enabled":true}; the keys must match the
    // list the reader below opens with.
    return fmt::format(R"({{"mode":{},"custom_factor":{},"filter_order":{},"adaa_enabled":{}}})",
                       s.mode, s.custom_factor, s.filter_order, s.adaa_enabled ? "true" : "false");
}

// Checks form and types, not ranges: a mode of 9 is returned as read, and check_oversampling is
// what refuses it.
std::expected<OversamplingSettings, std::string>
read_oversampling_persistent_state(std::string_view text) {
    auto json = parse_strict_json(text);
    if (!json) {
        return std::unexpected(json.error());
    }
    auto reader = RecordReader::open(*json, "struct OversamplingPersistentState",
                                     {"mode", "custom_factor", "filter_order", "adaa_enabled"});
    if (!reader) {
        return std::unexpected(reader.error());
    }
    OversamplingSettings s;
    auto mode = reader->u32("mode");
    auto factor = reader->u32("custom_factor");
    auto order = reader->u32("filter_order");
    auto adaa = reader->boolean("adaa_enabled");
    // With several bad members, the first in this order is reported. The pointers refer to errors
    // held by the four results above, which outlive the loop.
    for (const std::string* fault :
         {mode ? nullptr : &mode.error(), factor ? nullptr : &factor.error(),
          order ? nullptr : &order.error(), adaa ? nullptr : &adaa.error()}) {
        if (fault != nullptr) {
            return std::unexpected(*fault);
        }
    }
    s.mode = *mode;
    s.custom_factor = *factor;
    s.filter_order = *order;
    s.adaa_enabled = *adaa;
    return s;
}

} // namespace quorvane
