#pragma once
// The error of every device operation: a message, one of sixteen codes in gRPC status order
// (without OK), and the call stack captured where the error was made.

#include <cstdint>
#include <string>
#include <string_view>

namespace core_device_interface {

enum class DeviceErrorCode : std::uint8_t {
    CANCELLED = 0,
    UNKNOWN = 1,
    INVALID_ARGUMENT = 2,
    DEADLINE_EXCEEDED = 3,
    NOT_FOUND = 4,
    ALREADY_EXISTS = 5,
    PERMISSION_DENIED = 6,
    RESOURCE_EXHAUSTED = 7,
    FAILED_PRECONDITION = 8,
    ABORTED = 9,
    OUT_OF_RANGE = 10,
    UNIMPLEMENTED = 11,
    INTERNAL = 12,
    UNAVAILABLE = 13,
    DATA_LOSS = 14,
    UNAUTHENTICATED = 15,
};

// The code's name exactly as written above; any value above 15 is named "CANCELLED".
std::string_view device_error_code_name(DeviceErrorCode code) noexcept;

struct DeviceError {
    std::string backtrace;
    std::string message;
    DeviceErrorCode code = DeviceErrorCode::UNKNOWN;

    // "Code: <name>\nMessage: <message>\nBacktrace:\n<backtrace>"
    [[nodiscard]] std::string display() const;
};

// Makes an error and captures the caller's stack (unless capture is switched off).
// Not for the audio thread.
DeviceError new_device_error(std::string message, DeviceErrorCode code);

// Backtrace capture for the process; on by default.
void set_backtrace_capture_enabled(bool enabled) noexcept;
bool backtrace_capture_enabled() noexcept;

} // namespace core_device_interface
