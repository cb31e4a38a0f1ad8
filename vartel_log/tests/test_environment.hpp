#pragma once
// Environment and standard-error control for tests, one implementation per platform.

#include <filesystem>
#include <string_view>

namespace vartel::log::testing {

void set_environment(const char* name, std::string_view utf8_value);
void unset_environment(const char* name);
// Sets the variable to a value that is not valid Unicode (invalid UTF-8 bytes on POSIX, an
// unpaired surrogate on Windows).
void set_environment_not_unicode(const char* name);

// While it lives, the process's standard error is closed: every write to it fails, as it
// does in a host that gives its plug-ins no console.
class ClosedStderr {
public:
    ClosedStderr();
    ~ClosedStderr();
    ClosedStderr(const ClosedStderr&) = delete;
    ClosedStderr& operator=(const ClosedStderr&) = delete;

private:
    long long saved_;
};

// While it lives, the process's standard error goes to `file` (created or emptied).
class StderrCapture {
public:
    explicit StderrCapture(const std::filesystem::path& file);
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

private:
    long long saved_;
    long long capture_;
};

} // namespace vartel::log::testing
