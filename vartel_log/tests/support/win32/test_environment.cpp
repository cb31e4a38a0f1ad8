/*
 * Windows versions of the helpers that change environment variables and redirect standard error.
 * Both guard classes save the current standard error handle, replace it and put it back on
 * destruction, so nested guards must end in reverse order.
 */
#include "test_environment.hpp"

#include <windows.h>

#include <string>

namespace vartel::log::testing {
namespace {

// The first call only measures, the second converts. The length is passed explicitly, so no
// terminator is counted, and empty text gives an empty result.
std::wstring widen(std::string_view text) {
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

} // namespace

void set_environment(const char* name, std::string_view value) {
    ::SetEnvironmentVariableW(widen(name).c_str(), widen(value).c_str());
}

void unset_environment(const char* name) {
    ::SetEnvironmentVariableW(widen(name).c_str(), nullptr);
}

void set_environment_not_unicode(const char* name) {
    // Written as code units because widen cannot produce a lone surrogate: 0xD800 needs a low
    // surrogate after it, but the terminator follows.
    const wchar_t value[] = {L'C', L':', L'\\', static_cast<wchar_t>(0xD800), L'\0'};
    ::SetEnvironmentVariableW(widen(name).c_str(), value);
}

// A GUI host without a console gives its process no standard error handle at all.
ClosedStderr::ClosedStderr()
    : saved_(reinterpret_cast<long long>(::GetStdHandle(STD_ERROR_HANDLE))) {
    ::SetStdHandle(STD_ERROR_HANDLE, nullptr);
}

ClosedStderr::~ClosedStderr() {
    ::SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(saved_));
}

StderrCapture::StderrCapture(const std::filesystem::path& file)
    : saved_(reinterpret_cast<long long>(::GetStdHandle(STD_ERROR_HANDLE)))
    , capture_(reinterpret_cast<long long>(
          ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr))) {
    ::SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(capture_));
}

// Restores the handle before closing the capture, so standard error never refers to a closed
// handle.
StderrCapture::~StderrCapture() {
    ::SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(saved_));
    ::CloseHandle(reinterpret_cast<HANDLE>(capture_));
}

} // namespace vartel::log::testing
