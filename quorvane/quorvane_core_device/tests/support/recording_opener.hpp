#pragma once
// A shell opener that records what it was asked to open and launches nothing; `failure`, when
// set, is answered as the handler's error. Safe to call from pool threads; read the records
// after the work has finished.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "quorvane_core_device/shell_open.hpp"

namespace quorvane::test {

class RecordingOpener final : public ShellOpener {
public:
    std::expected<void, ShellOpenError> open_url(std::string_view url) override {
        std::lock_guard lock(mutex_);
        urls.emplace_back(url);
        return result();
    }
    std::expected<void, ShellOpenError> open_path(const std::filesystem::path& path) override {
        std::lock_guard lock(mutex_);
        paths.push_back(path);
        return result();
    }

    std::vector<std::string> urls;
    std::vector<std::filesystem::path> paths;
    std::optional<std::string> failure;

private:
    std::expected<void, ShellOpenError> result() const {
        if (failure) {
            return std::unexpected(ShellOpenError{*failure});
        }
        return {};
    }
    std::mutex mutex_;
};

} // namespace quorvane::test
