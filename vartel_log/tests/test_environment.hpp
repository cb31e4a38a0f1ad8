#pragma once
// Environment and standard-error control for tests, one implementation per platform.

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

} // namespace vartel::log::testing
