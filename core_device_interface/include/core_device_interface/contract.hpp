#pragma once
// Preconditions whose violation is a programming error of the caller. The check stops the
// program with "assertion failed: <condition>", the text a crash report then carries.

namespace core_device_interface {

[[noreturn]] void assertion_failed(const char* condition) noexcept;

} // namespace core_device_interface

#define QV_ASSERT(condition, text)                                                                 \
    do {                                                                                           \
        if (!(condition)) [[unlikely]] {                                                           \
            ::core_device_interface::assertion_failed(text);                                       \
        }                                                                                          \
    } while (0)
