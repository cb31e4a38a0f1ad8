/*
 * Keeps the id of the active preset behind a lock and converts it to and from JSON. A command
 * payload passes through take_preset_id into set, and active_preset_reply wraps what read returns.
 * The persistent-state pair writes and parses the saved text without touching the held id. A lock
 * that cannot be taken comes back as an INTERNAL error.
 */
#include "quorvane_core_device/active_preset.hpp"

#include "vartel_utils/strict_json.hpp"

namespace quorvane {

using core_device_interface::DeviceErrorCode;
using core_device_interface::new_device_error;

std::expected<bool, DeviceError> ActivePreset::set(std::string id) {
    auto guard = id_.lock();
    if (!guard) {
        return std::unexpected(
            new_device_error("Failed to update active preset state", DeviceErrorCode::INTERNAL));
    }
    // Compare and assign run under one guard, so false reliably means that the id was already held
    // and nothing changed.
    if (**guard == id) {
        return false;
    }
    **guard = std::move(id);
    return true;
}

std::expected<std::string, DeviceError> ActivePreset::read() const {
    auto guard = id_.lock();
    if (!guard) {
        return std::unexpected(
            new_device_error("Failed to read active preset state", DeviceErrorCode::INTERNAL));
    }
    return **guard;
}

void ActivePreset::poison() noexcept {
    if (auto guard = id_.lock()) {
        guard->poison();
    }
}

std::expected<nlohmann::json, DeviceError> active_preset_reply(const ActivePreset& preset) {
    auto id = preset.read();
    if (!id) {
        return std::unexpected(std::move(id.error()));
    }
    return nlohmann::json{{"preset_id", std::move(*id)}};
}

// An empty string is accepted; a missing member, a non-string or a payload that is no object is
// refused.
std::expected<std::string, DeviceError> take_preset_id(const nlohmann::json& payload) {
    if (payload.is_object()) {
        if (const auto it = payload.find("preset_id"); it != payload.end() && it->is_string()) {
            return it->get<std::string>();
        }
    }
    return std::unexpected(
        new_device_error("Active preset id must be a string", DeviceErrorCode::INVALID_ARGUMENT));
}

// The id must be valid UTF-8, since dump() throws on anything else by default.
std::string write_active_preset_persistent_state(std::string_view id) {
    return nlohmann::json{{"preset_id", id}}.dump();
}

std::expected<std::string, std::string> read_active_preset_persistent_state(std::string_view text) {
    auto json = parse_strict_json(text);
    if (!json) {
        return std::unexpected(json.error());
    }
    auto reader = RecordReader::open(*json, "struct ActivePresetPersistentState", {"preset_id"});
    if (!reader) {
        return std::unexpected(reader.error());
    }
    return reader->string("preset_id");
}

} // namespace quorvane
