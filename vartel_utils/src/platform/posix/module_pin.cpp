#include "vartel_utils/module_pin.hpp"

// Natively the project builds test executables only: nothing is unloaded under our threads.

namespace vartel {

ModulePin ModulePin::acquire() noexcept {
    return {};
}

ModulePin& ModulePin::operator=(ModulePin&& other) noexcept {
    module_ = other.module_;
    other.module_ = nullptr;
    return *this;
}

ModulePin::~ModulePin() = default;

void ModulePin::release() noexcept {}

void ModulePin::exit_thread(ModulePin&&) noexcept {}

} // namespace vartel
