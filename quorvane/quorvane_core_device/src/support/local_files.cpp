// The parts of the local file handles that are the same on every platform: ownership moves
// with the handle, and the handle is closed once. Opening, reading, writing and closing are in
// the platform files.

#include <utility>

#include "platform/local_files.hpp"

namespace quorvane::platform {

SharedReadFile::SharedReadFile(SharedReadFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)) {}

SharedReadFile& SharedReadFile::operator=(SharedReadFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

SharedReadFile::~SharedReadFile() {
    close();
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

OutputFile::~OutputFile() {
    close();
}

} // namespace quorvane::platform
