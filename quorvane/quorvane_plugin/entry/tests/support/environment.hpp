#pragma once
// Sets an environment variable for the rest of the test process (on Windows in the C
// runtime's copy and in the process's own, which the logger reads).

#include <cstdlib>
#include <string>

namespace quorvane::test {

inline void set_environment(const char* name, const std::string& value) {
#if defined(_WIN32)
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

} // namespace quorvane::test
