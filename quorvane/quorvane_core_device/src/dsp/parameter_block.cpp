/*
 * Maps a numeric parameter id to one of the block's atomic doubles, so that load and store share a
 * single switch. An unknown id reads as 0.0 and a write to it is dropped. Relaxed ordering keeps
 * each value whole but sets no order between two parameters.
 */
#include "quorvane_core_device/parameter_block.hpp"

namespace quorvane {

std::atomic<double>* ParameterBlock::field_for_id(std::uint32_t id) noexcept {
    switch (static_cast<ParamId>(id)) {
    case ParamId::input_gain:
        return &input_gain;
    case ParamId::output_gain:
        return &output_gain;
    case ParamId::curve_type:
        return &curve_type;
    case ParamId::saturation:
        return &saturation;
    case ParamId::threshold:
        return &threshold;
    case ParamId::ceiling:
        return &ceiling;
    case ParamId::dry_wet:
        return &dry_wet;
    case ParamId::ceiling_enabled:
        return &ceiling_enabled;
    case ParamId::bypass:
        return &bypass;
    }
    return nullptr;
}

const std::atomic<double>* ParameterBlock::field_for_id(std::uint32_t id) const noexcept {
    // Without the cast this call would pick the const overload, itself, and never end.
    return const_cast<ParameterBlock*>(this)->field_for_id(id);
}

double ParameterBlock::load(std::uint32_t id) const noexcept {
    const std::atomic<double>* field = field_for_id(id);
    return field != nullptr ? field->load(std::memory_order_relaxed) : 0.0;
}

void ParameterBlock::store(std::uint32_t id, double value) noexcept {
    if (std::atomic<double>* field = field_for_id(id)) {
        field->store(value, std::memory_order_relaxed);
    }
}

} // namespace quorvane
