#include "test_environment.hpp"

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace vartel::log::testing {

void set_environment(const char* name, std::string_view value) {
    ::setenv(name, std::string(value).c_str(), 1);
}

void unset_environment(const char* name) {
    ::unsetenv(name);
}

void set_environment_not_unicode(const char* name) {
    ::setenv(name, "/tmp/\xff\xfe", 1);
}

// A descriptor opened for reading only stands in for the closed one: writes fail with EBADF,
// and no file opened meanwhile can take descriptor 2.
ClosedStderr::ClosedStderr()
    : saved_(::dup(STDERR_FILENO)) {
    const int read_only = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::dup2(read_only, STDERR_FILENO);
    ::close(read_only);
}

ClosedStderr::~ClosedStderr() {
    ::dup2(static_cast<int>(saved_), STDERR_FILENO);
    ::close(static_cast<int>(saved_));
}

StderrCapture::StderrCapture(const std::filesystem::path& file)
    : saved_(::dup(STDERR_FILENO))
    , capture_(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
    ::dup2(static_cast<int>(capture_), STDERR_FILENO);
}

StderrCapture::~StderrCapture() {
    ::dup2(static_cast<int>(saved_), STDERR_FILENO);
    ::close(static_cast<int>(saved_));
    ::close(static_cast<int>(capture_));
}

} // namespace vartel::log::testing
