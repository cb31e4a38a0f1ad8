#pragma once
// The one record the main thread and the audio thread share for the sound's settings: the
// nine normalised parameter values and the four live oversampling settings.
//
// [any thread] Every field is an atomic of its own, read and written whole with relaxed
// ordering and no lock. There is no ordering between fields: a reader may see some fields of
// a multi-field update (an oversampling change touches up to four) before the others, and
// between the device's writes and the processor's event write-backs the later write of a
// field wins.

#include <atomic>
#include <cstdint>
#include <memory>

#include "quorvane_core_device/parameter_table.hpp"

namespace quorvane {

struct ParameterBlock {
    static constexpr double default_of(ParamId id) noexcept {
        return parameter_facts(id).default_normalized;
    }

    // Parameter values, normalised 0..1. Field order is not id order.
    std::atomic<double> input_gain{default_of(ParamId::input_gain)};
    std::atomic<double> output_gain{default_of(ParamId::output_gain)};
    std::atomic<double> curve_type{default_of(ParamId::curve_type)};
    std::atomic<double> saturation{default_of(ParamId::saturation)};
    std::atomic<double> threshold{default_of(ParamId::threshold)};
    std::atomic<double> dry_wet{default_of(ParamId::dry_wet)};
    std::atomic<double> ceiling_enabled{default_of(ParamId::ceiling_enabled)};
    std::atomic<double> ceiling{default_of(ParamId::ceiling)};
    std::atomic<double> bypass{default_of(ParamId::bypass)};

    // Live oversampling settings.
    std::atomic<std::uint32_t> oversampling_mode{1}; // 0 off, 1 balanced, 2 quality, 3 custom
    std::atomic<std::uint32_t> custom_factor{8};
    std::atomic<std::uint32_t> filter_order{8};
    std::atomic<bool> adaa_enabled{true};

    // The value field of a parameter id, or null for an id outside 1..9.
    [[nodiscard]] std::atomic<double>* field_for_id(std::uint32_t id) noexcept;
    [[nodiscard]] const std::atomic<double>* field_for_id(std::uint32_t id) const noexcept;

    // Relaxed whole-field access by id; `load` answers 0.0 and `store` does nothing for an
    // unknown id.
    [[nodiscard]] double load(std::uint32_t id) const noexcept;
    void store(std::uint32_t id, double value) noexcept;
};

// The audio thread must never fall back to a lock inside std::atomic.
static_assert(std::atomic<double>::is_always_lock_free);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

using SharedParameterBlock = std::shared_ptr<ParameterBlock>;

} // namespace quorvane
