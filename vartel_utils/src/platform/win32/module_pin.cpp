/*
 * Keeps the module that contains this code loaded by holding a counted reference to it. `acquire`
 * takes the reference, `release` and the destructor give it back, and `exit_thread` gives it back
 * while ending the calling thread.
 */
#include "vartel_utils/module_pin.hpp"

#include <windows.h>

namespace vartel {

ModulePin ModulePin::acquire() noexcept {
    ModulePin pin;
    HMODULE module = nullptr;
    // Any address inside this module names it; the flag without UNCHANGED_REFCOUNT adds a
    // reference.
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                           reinterpret_cast<LPCWSTR>(&ModulePin::acquire), &module)) {
        pin.module_ = module;
    }
    return pin;
}

ModulePin& ModulePin::operator=(ModulePin&& other) noexcept {
    if (this != &other) {
        // The reference already held is dropped before the new one is taken over, or it would
        // leak.
        release();
        module_ = other.module_;
        other.module_ = nullptr;
    }
    return *this;
}

ModulePin::~ModulePin() {
    release();
}

void ModulePin::release() noexcept {
    if (module_ != nullptr) {
        FreeLibrary(static_cast<HMODULE>(module_));
        module_ = nullptr;
    }
}

// The pin is emptied first because the system call does not return, so nothing after it could
// clear the pin. With an empty pin the thread simply goes on.
void ModulePin::exit_thread(ModulePin&& pin) noexcept {
    void* module = pin.module_;
    pin.module_ = nullptr;
    if (module != nullptr) {
        FreeLibraryAndExitThread(static_cast<HMODULE>(module), 0);
    }
}

} // namespace vartel
