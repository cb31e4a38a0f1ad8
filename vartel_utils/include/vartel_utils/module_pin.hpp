#pragma once
// Keeps the library that contains our code loaded while a thread of ours may still run it.
//
// The host may unload the plug-in (FreeLibrary) while a detached thread or a pool job of ours
// is still running: its next instruction would then run in freed memory. A `ModulePin` holds
// one reference on the module for its lifetime. A detached thread ends through `exit_thread`,
// which drops the reference and ends the thread in one step, so that no code of the module
// runs after the release. In a native (non-Windows) build both are no-ops.

namespace vartel {

class ModulePin {
public:
    // Takes a reference on the module that contains this code. Never fails visibly: when the
    // system refuses, the pin is empty and the module simply is not held.
    static ModulePin acquire() noexcept;

    ModulePin() noexcept = default;
    ModulePin(ModulePin&& other) noexcept
        : module_(other.module_) {
        other.module_ = nullptr;
    }
    ModulePin& operator=(ModulePin&& other) noexcept;
    ModulePin(const ModulePin&) = delete;
    ModulePin& operator=(const ModulePin&) = delete;
    ~ModulePin();

    [[nodiscard]] bool holds_module() const noexcept { return module_ != nullptr; }

    // Ends the calling thread and drops the pin's reference in one system call. Use only as
    // the very last statement of a detached thread that owns the pin; everything the thread
    // owns must already be destroyed. Natively it simply returns.
    static void exit_thread(ModulePin&& pin) noexcept;

private:
    void release() noexcept;
    void* module_ = nullptr;
};

} // namespace vartel
