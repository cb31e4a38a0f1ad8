/*
 * Creates temporary folders and files with controlled sizes and ages for the log tests, and reads
 * files back as raw bytes.
 */
#include "temp_folder.hpp"

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace vartel::log::testing {
namespace fs = std::filesystem;

TempFolder::TempFolder() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate =
            fs::temp_directory_path() /
            ("vartel_log_test_" + std::to_string(random()) + "_" + std::to_string(counter++));
        // False means the name already exists, so another is tried; other failures throw at once.
        if (fs::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("no temporary folder");
}

TempFolder::~TempFolder() {
    if (keep_) {
        return;
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the process.
    std::error_code error;
    fs::remove_all(path_, error);
}

std::filesystem::path write_file(const fs::path& path, std::size_t size, std::chrono::seconds age) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        const std::string block(4096, 'x');
        // A size of 10000 is written as 4096, 4096 and 1808 bytes; zero leaves an empty file.
        for (std::size_t left = size; left > 0;) {
            const std::size_t n = std::min(left, block.size());
            out.write(block.data(), static_cast<std::streamsize>(n));
            left -= n;
        }
    }
    // The stream is closed by now; a later flush would overwrite the modification time set here.
    set_age(path, age);
    return path;
}

void set_age(const fs::path& path, std::chrono::seconds age) {
    // A fixed point well in the past keeps "newer" and "older" independent of the clock.
    static const auto reference = fs::file_time_type::clock::now() - std::chrono::hours(24 * 10);
    fs::last_write_time(path, reference - age);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Going through char8_t marks the bytes as UTF-8; plain char would be read in the system code page
// on Windows.
fs::path u8path(std::string_view text) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

} // namespace vartel::log::testing
