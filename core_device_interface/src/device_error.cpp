/*
 * Builds error values and renders them as text. Creating an error stores the message, the code and
 * a backtrace, which is either captured on the spot or replaced by a fixed notice, depending on
 * one process-wide switch. Rendering later joins these stored parts, so flipping the switch does
 * not alter existing errors.
 */
#include "core_device_interface/device_error.hpp"

#include <array>
#include <atomic>

#include "backtrace_capture.hpp"

namespace core_device_interface {
namespace {

// Indexed by the code's numeric value, so the order must follow the enum.
constexpr std::array<std::string_view, 16> code_names = {
    "CANCELLED",
    "UNKNOWN",
    "INVALID_ARGUMENT",
    "DEADLINE_EXCEEDED",
    "NOT_FOUND",
    "ALREADY_EXISTS",
    "PERMISSION_DENIED",
    "RESOURCE_EXHAUSTED",
    "FAILED_PRECONDITION",
    "ABORTED",
    "OUT_OF_RANGE",
    "UNIMPLEMENTED",
    "INTERNAL",
    "UNAVAILABLE",
    "DATA_LOSS",
    "UNAUTHENTICATED",
};

std::atomic<bool> g_capture_backtraces{true};

} // namespace

std::string_view device_error_code_name(DeviceErrorCode code) noexcept {
    const auto index = static_cast<std::size_t>(code);
    // A value past the table reads as entry 0: code 16 gives "CANCELLED".
    return index < code_names.size() ? code_names[index] : code_names[0];
}

std::string DeviceError::display() const {
    std::string text;
    text.reserve(32 + message.size() + backtrace.size());
    text += "Code: ";
    text += device_error_code_name(code);
    text += "\nMessage: ";
    text += message;
    text += "\nBacktrace:\n";
    text += backtrace;
    return text;
}

DeviceError new_device_error(std::string message, DeviceErrorCode code) {
    DeviceError error;
    // The 1 leaves out this function's own frame, so the listing starts at its caller.
    error.backtrace = g_capture_backtraces.load(std::memory_order_relaxed)
                          ? detail::capture_backtrace(1)
                          : std::string("backtrace capture is disabled");
    error.message = std::move(message);
    error.code = code;
    return error;
}

void set_backtrace_capture_enabled(bool enabled) noexcept {
    g_capture_backtraces.store(enabled, std::memory_order_relaxed);
}

bool backtrace_capture_enabled() noexcept {
    return g_capture_backtraces.load(std::memory_order_relaxed);
}

} // namespace core_device_interface
