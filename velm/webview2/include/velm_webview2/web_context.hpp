#pragma once
// The data folder of a web view's browser profile. The builder refers to a context without
// owning it; its owner keeps it alive at least until the build has finished. Creating the
// folder on disk is the owner's job.

#include <filesystem>
#include <utility>

namespace velm::webview2 {

class WebContext {
public:
    // An empty path is a context without a folder (WebView2 then picks its own).
    explicit WebContext(std::filesystem::path data_directory)
        : data_directory_(std::move(data_directory)) {}

    [[nodiscard]] const std::filesystem::path& data_directory() const noexcept {
        return data_directory_;
    }

private:
    std::filesystem::path data_directory_;
};

} // namespace velm::webview2
