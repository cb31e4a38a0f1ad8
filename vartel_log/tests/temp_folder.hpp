#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it at the
// end of the test. Never the user's real log folder.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace vartel::log::testing {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

    // Leaves the folder behind: for a log file the process keeps open until it ends, which
    // Windows would only delete on the last close.
    void keep() noexcept { keep_ = true; }

private:
    std::filesystem::path path_;
    bool keep_ = false;
};

// Creates (or replaces) a file holding `size` bytes, with its modification time set to `age`
// before a fixed reference time, so that tests order files without sleeping.
std::filesystem::path write_file(const std::filesystem::path& path, std::size_t size,
                                 std::chrono::seconds age = std::chrono::seconds(0));
void set_age(const std::filesystem::path& path, std::chrono::seconds age);
std::string read_file(const std::filesystem::path& path);

// A path from UTF-8 text on every platform.
std::filesystem::path u8path(std::string_view text);

} // namespace vartel::log::testing
