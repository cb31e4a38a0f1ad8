// The timer thread of a loop inside a loaded library, against the host unloading it.

#include <gtest/gtest.h>

#include <windows.h>

namespace {

constexpr const wchar_t* k_module = L"run_loop_test_module.dll";

template <class Fn>
Fn find(HMODULE module, const char* name) {
    // Through void(*)(), the type-erased function pointer, to keep -Wcast-function-type quiet.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

struct Module {
    HMODULE handle = LoadLibraryW(k_module);
    int start() {
        auto fn = find<int (*)()>(handle, "test_module_start_loop");
        return fn != nullptr ? fn() : -1;
    }
    void stop() {
        auto fn = find<void (*)()>(handle, "test_module_stop_loop");
        ASSERT_NE(fn, nullptr);
        fn();
    }
};

TEST(Win32Module, AfterTheLastShutdownTheLibraryUnloads) {
    Module module;
    ASSERT_NE(module.handle, nullptr);
    ASSERT_EQ(module.start(), 1);
    module.stop(); // the timer thread is joined and gives its reference back
    FreeLibrary(module.handle);
    EXPECT_EQ(GetModuleHandleW(k_module), nullptr);
}

TEST(Win32Module, UnloadingWithALiveLoopKeepsTheLibraryForItsTimerThread) {
    Module module;
    ASSERT_NE(module.handle, nullptr);
    ASSERT_EQ(module.start(), 1);
    FreeLibrary(module.handle); // a host that never shut its instances down
    // The timer thread still waits inside the library; the library must still be there.
    EXPECT_NE(GetModuleHandleW(k_module), nullptr);
}

} // namespace
