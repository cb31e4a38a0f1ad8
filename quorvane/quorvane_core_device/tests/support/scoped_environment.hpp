/*
 * Moves text between std::string and the platform's own form for environment variables and paths,
 * and ties temporary changes to object lifetime. Values travel as UTF-8 and become wide text only
 * around the Windows calls. An empty optional means "not set" in both get_env and set_env, so
 * ScopedEnvironment can bring back a variable's absence as well as its value. The environment is
 * shared by the whole process, so code elsewhere sees a change until the object that made it is
 * destroyed.
 */
#pragma once
// Test helpers for file work: a fresh temporary folder removed at the end, and environment
// variables set for one test and restored afterwards, so no test touches real user folders.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace quorvane::test {

inline std::optional<std::string> get_env(const char* name) {
#ifdef _WIN32
    wchar_t buffer[32768];
    std::wstring wide(name, name + std::char_traits<char>::length(name));
    // A variable that exists but is empty also gives length 0. Clearing the error first keeps a
    // stale code from an earlier call from making it look unset.
    SetLastError(0);
    const DWORD length = GetEnvironmentVariableW(wide.c_str(), buffer, 32768);
    if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
        return std::nullopt;
    }
    // The path serves only as a converter from wide text to UTF-8.
    const std::filesystem::path value(std::wstring(buffer, length));
    const auto text = value.u8string();
    return std::string(text.begin(), text.end());
#else
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
#endif
}

inline void set_env(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
    std::wstring wide(name, name + std::char_traits<char>::length(name));
    if (value) {
        const std::filesystem::path wide_value(std::u8string(value->begin(), value->end()));
        SetEnvironmentVariableW(wide.c_str(), wide_value.c_str());
    } else {
        SetEnvironmentVariableW(wide.c_str(), nullptr);
    }
#else
    if (value) {
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
#endif
}

inline std::string utf8(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Sets variables for its lifetime; the previous values come back on destruction.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            set_env(name.c_str(), value);
        }
    }
    void set(const char* name, const std::optional<std::string>& value) {
        // The old value must be read before the new one is written. try_emplace keeps the first
        // saved value, so setting a variable to "a" and then "b" still restores what stood there
        // before "a".
        saved_.try_emplace(name, get_env(name));
        set_env(name, value);
    }
    void set_path(const char* name, const std::filesystem::path& value) {
        set(name, std::optional<std::string>(utf8(value)));
    }
    void unset(const char* name) { set(name, std::optional<std::string>()); }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

class TempFolder {
public:
    TempFolder() {
        std::random_device seed;
        path_ = std::filesystem::temp_directory_path() /
                ("quorvane-test-" + std::to_string(seed()) + "-" + std::to_string(seed()));
        std::filesystem::create_directories(path_);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        // The error_code overload reports failure without a filesystem exception, which must not
        // escape a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, const std::string& contents) {
    std::filesystem::create_directories(path.parent_path());
    // Binary mode stops Windows from turning "\n" into two bytes, which would upset tests that
    // compare sizes.
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream << contents;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

} // namespace quorvane::test
