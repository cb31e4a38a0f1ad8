#pragma once
// The oversampling settings: mode, custom factor, filter order and the anti-derivative flag,
// kept in the parameter block (not in the host's parameter list). The editor sets them by
// command, the project state saves and restores them; every change goes through
// `apply_oversampling`, whose rules hold for both. [main-thread]

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core_device_interface/device_error.hpp"
#include "quorvane_core_device/parameter_block.hpp"

namespace quorvane {

using core_device_interface::DeviceError;

enum class OversamplingMode : std::uint32_t { off = 0, balanced = 1, quality = 2, custom = 3 };

inline constexpr std::array<std::uint32_t, 6> allowed_custom_factors = {2, 8, 32, 64, 128, 256};
inline constexpr std::array<std::uint32_t, 4> allowed_filter_orders = {6, 8, 10, 12};

struct OversamplingSettings {
    std::uint32_t mode = 1;
    std::uint32_t custom_factor = 8;
    std::uint32_t filter_order = 8;
    bool adaa_enabled = true;

    friend bool operator==(const OversamplingSettings&, const OversamplingSettings&) = default;
};

inline constexpr OversamplingSettings default_oversampling_settings{};

// The factor a stored mode runs at: off 1, balanced 4, quality 16, custom its factor when
// allowed else 8, anything else 4.
std::uint32_t effective_oversampling_factor(std::uint32_t mode,
                                            std::uint32_t custom_factor) noexcept;

// The mode's name as replies write it; a value above 3 reads "balanced".
std::string_view oversampling_mode_name(std::uint32_t mode) noexcept;

OversamplingSettings read_oversampling_settings(const ParameterBlock& block) noexcept;

// The acceptance rules of apply_oversampling, without storing anything.
std::expected<void, DeviceError> check_oversampling(bool is_pro,
                                                    const OversamplingSettings& settings);

// Checks the settings and stores them; answers whether any of the four values changed.
// A refusal stores nothing.
std::expected<bool, DeviceError> apply_oversampling(ParameterBlock& block, bool is_pro,
                                                    const OversamplingSettings& settings);

// Reads the "quorvane.set_oversampling" command's members (unset ones keep the stored value)
// and applies them; answers whether anything changed. The caller notifies the change.
std::expected<bool, DeviceError> parse_oversampling_command(ParameterBlock& block, bool is_pro,
                                                            const nlohmann::json& payload);

// The reply of both oversampling commands, keys in ascending order.
nlohmann::json oversampling_reply(const ParameterBlock& block, bool is_pro);

// The project-state record: {"mode":1,"custom_factor":8,"filter_order":8,"adaa_enabled":true}.
std::string write_oversampling_persistent_state(const OversamplingSettings& settings);
std::expected<OversamplingSettings, std::string>
read_oversampling_persistent_state(std::string_view text);

} // namespace quorvane
