#pragma once
// The id of the preset the editor page last activated. The device only remembers it, so that
// it is saved with the host project and answered to the page; any text is a valid id.
// [main-thread]

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core_device_interface/device_error.hpp"
#include "vartel_utils/mutex.hpp"

namespace quorvane {

using core_device_interface::DeviceError;

inline constexpr std::string_view initial_preset_id = "initial-state";

class ActivePreset {
public:
    ActivePreset()
        : id_(std::string(initial_preset_id)) {}

    // Replaces the id; answers whether it changed. The caller notifies a change after this
    // returns, so that listeners never meet the held lock.
    std::expected<bool, DeviceError> set(std::string id);
    std::expected<std::string, DeviceError> read() const;

    // Marks the id broken after a holder failed half-way; every later operation fails.
    void poison() noexcept;

private:
    mutable vartel::Mutex<std::string> id_;
};

// {"preset_id": id}
std::expected<nlohmann::json, DeviceError> active_preset_reply(const ActivePreset& preset);

// The command's "preset_id", which must be a JSON string (taken unchanged).
std::expected<std::string, DeviceError> take_preset_id(const nlohmann::json& payload);

// The project-state record {"preset_id":"..."} and its strict reader.
std::string write_active_preset_persistent_state(std::string_view id);
std::expected<std::string, std::string> read_active_preset_persistent_state(std::string_view text);

} // namespace quorvane
