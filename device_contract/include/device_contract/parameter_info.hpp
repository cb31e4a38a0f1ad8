#pragma once
// How a device describes its parameters to the adapter, and the read model that formats their
// texts off the main thread. Values cross every interface normalised to 0..1; the units and
// texts are the device's.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core_device_interface/device_error.hpp"

namespace quorvane {

using core_device_interface::DeviceError;

struct ContinuousKind {
    std::string min_text;               // the range text at 0
    std::string max_text;               // the range text at 1
    std::optional<std::uint32_t> steps; // absent for every parameter here
    double default_normalized = 0.0;
};

struct ChoiceKind {
    std::vector<std::string> labels; // label k stands for k / (n - 1)
};

using ParameterKind = std::variant<ContinuousKind, ChoiceKind>;

struct ParameterInfo {
    std::string name;
    std::string default_text;
    ParameterKind kind;
    std::uint32_t id = 0;
    bool is_bypass = false;
};

// Formats texts for the adapter off the main thread, exactly as the device does.
class ParameterReadModel {
public:
    virtual ~ParameterReadModel() = default;

    // [any thread]
    virtual std::expected<std::string, DeviceError> value_to_text(std::uint32_t id,
                                                                  double value) const = 0;
};

using SharedParameterReadModel = std::shared_ptr<const ParameterReadModel>;

} // namespace quorvane
