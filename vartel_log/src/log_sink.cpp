#include "vartel_log/log_sink.hpp"

#include "platform/log_platform.hpp"

namespace vartel::log {

std::error_code write_to_stderr(std::string_view bytes) noexcept {
    return platform::write_stderr(bytes);
}

std::error_code LogTeeWriter::write(std::string_view bytes) noexcept {
    // The result of standard error is deliberately ignored: in a host it usually goes
    // nowhere, and the file must get the line all the same.
    (void)stderr_(bytes);
    if (!file_) {
        return std::make_error_code(std::errc::bad_file_descriptor);
    }
    try {
        auto guard = file_->lock();
        if (!guard) {
            return std::make_error_code(std::errc::resource_unavailable_try_again);
        }
        return (*guard)->write_all(bytes);
    } catch (...) {
        return std::make_error_code(std::errc::resource_unavailable_try_again);
    }
}

void LogTeeWriter::flush() noexcept {
    if (!file_) {
        return;
    }
    try {
        (void)file_->lock();
    } catch (...) {
    }
}

} // namespace vartel::log
