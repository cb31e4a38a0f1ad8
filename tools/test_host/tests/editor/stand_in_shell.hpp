#pragma once
// Stand-ins for what the plug-in reaches of the user's machine, for the editor's end-to-end
// tests: the Windows shell (so no file manager or browser starts under Wine and the test sees
// what was asked to open) and environment variables such as the user's folders.
#include <windows.h>

#include <shellapi.h>

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "test_host/import_slots.hpp"
#include "test_host/plugin_library.hpp"

namespace quorvane::test_host::e2e {

// Stands in for the Windows shell: the plug-in module's import of ShellExecuteExW points at a
// recorder that keeps each target and answers that its handler started. The test sees what
// the plug-in asked to open, and no file manager or browser starts under Wine.
class ShellOpenRecorder {
public:
    explicit ShellOpenRecorder(const PluginLibrary& library) {
        if (library.module() == nullptr) {
            return;
        }
        slot_ =
            find_import_slot(library.module()->native_handle(), "shell32.dll", "ShellExecuteExW");
        if (slot_ != nullptr) {
            original_ = *slot_;
            write_import_slot(slot_, reinterpret_cast<void*>(&record));
        }
    }
    ShellOpenRecorder(const ShellOpenRecorder&) = delete;
    ShellOpenRecorder& operator=(const ShellOpenRecorder&) = delete;
    ~ShellOpenRecorder() {
        if (slot_ != nullptr) {
            write_import_slot(slot_, original_);
        }
        std::lock_guard lock(mutex());
        targets().clear();
    }

    bool installed() const { return slot_ != nullptr; }
    std::vector<std::filesystem::path> opened() const {
        std::lock_guard lock(mutex());
        return targets();
    }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::filesystem::path>& targets() {
        static std::vector<std::filesystem::path> t;
        return t;
    }
    // Runs on the plug-in's pool thread.
    static BOOL WINAPI record(SHELLEXECUTEINFOW* info) {
        std::lock_guard lock(mutex());
        targets().emplace_back(info->lpFile != nullptr ? info->lpFile : L"");
        info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<std::intptr_t>(33));
        return TRUE;
    }

    void** slot_ = nullptr;
    void* original_ = nullptr;
};

// An environment variable of this process set for the life of the object.
class EnvironmentOverride {
public:
    EnvironmentOverride(const wchar_t* name, const std::filesystem::path& value)
        : name_(name) {
        wchar_t old[32768];
        const DWORD length = GetEnvironmentVariableW(name, old, std::size(old));
        if (length > 0 && length < std::size(old)) {
            old_ = std::wstring(old, length);
        }
        SetEnvironmentVariableW(name, value.wstring().c_str());
    }
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;
    ~EnvironmentOverride() { SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }

private:
    const wchar_t* name_;
    std::optional<std::wstring> old_;
};

} // namespace quorvane::test_host::e2e
