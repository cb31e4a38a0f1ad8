#pragma once

#include <cstdint>

namespace core_device_interface {

// A parameter change as the processor applied it, reported back through `param_changes`.
struct ParamChange {
    double value;
    std::int32_t param_id; // 1..9 in this system
};

static_assert(sizeof(ParamChange) == 16);

} // namespace core_device_interface
