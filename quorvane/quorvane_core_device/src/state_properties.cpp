/*
 * Converts device state to stored properties and back: a schema version record, the oversampling
 * settings and the active preset id, with parameter values handed in separately by name. Saving
 * builds the text for one key at a time from the live target. Restoring takes one of two paths.
 * Without a metadata record the device goes to its defaults; with one, the input is first checked
 * into a CheckedState and then written in the order preset, parameters, oversampling.
 */
#include "quorvane_core_device/state_properties.hpp"

#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "quorvane_core_device/oversampling_settings.hpp"
#include "quorvane_core_device/parameters.hpp"
#include "vartel_utils/strict_json.hpp"

namespace quorvane {
namespace {

using core_device_interface::DeviceErrorCode;
using core_device_interface::new_device_error;

// Restore order of the parameters by name.
constexpr std::array<std::uint32_t, 9> restore_order = {1, 2, 3, 4, 5, 8, 7, 6, 9};

DeviceError data_loss(std::string_view prefix, std::string_view description) {
    return new_device_error(fmt::format("{}{}", prefix, description), DeviceErrorCode::DATA_LOSS);
}

// The active preset goes first: it is the one step that can still fail once the values are
// checked (a poisoned id), and failing before anything else is written changes nothing.
std::expected<void, DeviceError> restore_defaults(const StateTarget& t) {
    if (auto r = t.preset.set(std::string(initial_preset_id)); !r) {
        return std::unexpected(std::move(r.error()));
    }
    // set_parameter_base_value can refuse a value, so the loop stops at the first refusal.
    // restore_state needs no such check, because its values have already passed
    // accepted_parameter_value.
    for (std::uint32_t id : restore_order) {
        if (auto r =
                set_parameter_base_value(t.block, t.is_pro, id, parameter_default_normalized(id));
            !r) {
            return r;
        }
    }
    if (auto r = apply_oversampling(t.block, t.is_pro, default_oversampling_settings); !r) {
        return std::unexpected(std::move(r.error()));
    }
    return {};
}

std::expected<void, DeviceError> check_state_meta(std::string_view text) {
    constexpr std::string_view prefix = "Failed to restore Quorvane state metadata: ";
    auto json = parse_strict_json(text);
    if (!json) {
        return std::unexpected(data_loss(prefix, json.error()));
    }
    auto reader =
        RecordReader::open(*json, "struct QuorvanePersistentStateMeta", {"device_schema_version"});
    if (!reader) {
        return std::unexpected(data_loss(prefix, reader.error()));
    }
    auto version = reader->u32("device_schema_version");
    if (!version) {
        return std::unexpected(data_loss(prefix, version.error()));
    }
    // The version must match exactly. An older record is refused just like a newer one, since
    // nothing here converts between versions.
    if (*version != device_schema_version) {
        return std::unexpected(
            data_loss("Unsupported Quorvane device schema version: ", std::to_string(*version)));
    }
    return {};
}

// Everything a state with metadata writes, read and checked before any of it is stored.
struct CheckedState {
    std::vector<std::pair<std::uint32_t, double>> parameters; // accepted values, restore order
    std::optional<OversamplingSettings> oversampling;
    std::optional<std::string> preset_id;
};

// Builds the complete list of writes without making any. Only is_pro is read from the target, so
// the parameter block and the preset stay untouched whatever the outcome.
std::expected<CheckedState, DeviceError> check_state(const StateTarget& t,
                                                     const ParameterValuesByName& names,
                                                     const CustomProperties& properties) {
    CheckedState state;
    for (std::uint32_t id : restore_order) {
        // The lookup goes from known ids to names, so a name in the map that belongs to no known
        // id is ignored. A parameter missing from the map gets no entry and keeps its current
        // value: a map with only the name of id 8 yields a single pair.
        if (const auto it = names.find(parameter_name(id)); it != names.end()) {
            auto accepted = accepted_parameter_value(id, it->second, t.is_pro);
            if (!accepted) {
                return std::unexpected(std::move(accepted.error()));
            }
            state.parameters.emplace_back(id, *accepted);
        }
    }
    // A missing record is not an error. The optional stays empty and restore_state then leaves the
    // current oversampling as it is; the preset record below works the same way.
    if (const auto it = properties.find(oversampling_state_key); it != properties.end()) {
        auto settings = read_oversampling_persistent_state(it->second);
        if (!settings) {
            return std::unexpected(
                data_loss("Failed to restore oversampling settings: ", settings.error()));
        }
        // A record can be well formed and still be refused for this value of is_pro, so reading it
        // is not enough.
        if (auto r = check_oversampling(t.is_pro, *settings); !r) {
            return std::unexpected(std::move(r.error()));
        }
        state.oversampling = *settings;
    }
    if (const auto it = properties.find(active_preset_state_key); it != properties.end()) {
        auto id = read_active_preset_persistent_state(it->second);
        if (!id) {
            return std::unexpected(
                data_loss("Failed to restore active preset state: ", id.error()));
        }
        state.preset_id = std::move(*id);
    }
    return state;
}

} // namespace

// Each key listed here needs a matching branch in save_custom_property, which answers NOT_FOUND
// for a key it does not know.
std::vector<std::string> custom_property_keys() {
    return {std::string(state_meta_key), std::string(oversampling_state_key),
            std::string(active_preset_state_key)};
}

std::expected<std::string, DeviceError> save_custom_property(const StateTarget& t,
                                                             std::string_view key) {
    if (key == state_meta_key) {
        // Doubled braces are literal braces to fmt and the inner pair is the placeholder, so
        // version 3 would give {"device_schema_version":3}. The field name must stay the one
        // check_state_meta reads.
        return fmt::format(R"({{"device_schema_version":{}}})", device_schema_version);
    }
    if (key == oversampling_state_key) {
        return write_oversampling_persistent_state(read_oversampling_settings(t.block));
    }
    if (key == active_preset_state_key) {
        auto id = t.preset.read();
        if (!id) {
            return std::unexpected(std::move(id.error()));
        }
        return write_active_preset_persistent_state(*id);
    }
    return std::unexpected(new_device_error(fmt::format("Unknown custom property: {}", key),
                                            DeviceErrorCode::NOT_FOUND));
}

std::expected<void, DeviceError> restore_state(const StateTarget& t,
                                               const ParameterValuesByName& names,
                                               const CustomProperties& properties) {
    // The metadata record decides the path. Without it the parameter values and the other
    // properties are ignored, even when they are present.
    const auto meta = properties.find(state_meta_key);
    if (meta == properties.end()) {
        return restore_defaults(t);
    }
    // A host that is told the load failed keeps its project as it was, so a refused state must
    // leave the device as it was too: every record is read and checked first, and only a state
    // that passes is written.
    if (auto r = check_state_meta(meta->second); !r) {
        return r;
    }
    auto state = check_state(t, names, properties);
    if (!state) {
        return std::unexpected(std::move(state.error()));
    }
    // The preset is written before the parameters so that a failing set returns while the
    // parameter block is still unchanged.
    if (state->preset_id) {
        if (auto r = t.preset.set(std::move(*state->preset_id)); !r) {
            return std::unexpected(std::move(r.error()));
        }
    }
    for (const auto& [id, value] : state->parameters) {
        t.block.store(id, value);
    }
    if (state->oversampling) {
        if (auto r = apply_oversampling(t.block, t.is_pro, *state->oversampling); !r) {
            return std::unexpected(std::move(r.error()));
        }
    }
    return {};
}

} // namespace quorvane
