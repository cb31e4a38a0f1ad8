/*
 * Captures up to 48 return addresses and prints each as module file name plus offset, or as the
 * bare address when the module or its path can't be had. Offsets stay comparable between runs that
 * load a module at different bases.
 */
#include "backtrace_capture.hpp"

#include <windows.h>

#include <fmt/format.h>

namespace core_device_interface::detail {

std::string capture_backtrace(int skip) {
    void* frames[48];
    // The extra 1 drops this function's own frame.
    const USHORT count =
        RtlCaptureStackBackTrace(static_cast<DWORD>(skip + 1), 48, frames, nullptr);
    std::string text;
    for (USHORT i = 0; i < count; ++i) {
        HMODULE module = nullptr;
        wchar_t path[MAX_PATH];
        std::string where = "?";
        // With the reference count unchanged, there is no handle to release afterwards.
        if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                   GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               static_cast<LPCWSTR>(frames[i]), &module) &&
            GetModuleFileNameW(module, path, MAX_PATH) > 0) {
            const wchar_t* name = path;
            // Leaves name just after the last separator, or at the start if there is none.
            for (const wchar_t* p = path; *p != 0; ++p) {
                if (*p == L'\\' || *p == L'/') {
                    name = p + 1;
                }
            }
            where.clear();
            for (const wchar_t* p = name; *p != 0; ++p) {
                where += *p < 0x80 ? static_cast<char>(*p) : '?';
            }
            text += fmt::format("  {}: {}+{:#x}\n", i, where,
                                static_cast<const char*>(frames[i]) -
                                    reinterpret_cast<const char*>(module));
        } else {
            text += fmt::format("  {}: {}\n", i, frames[i]);
        }
    }
    return text;
}

} // namespace core_device_interface::detail
