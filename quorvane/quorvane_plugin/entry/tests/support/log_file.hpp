#pragma once
// Reading the plug-in's log file back in tests (the library keeps it open with sharing).

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::test {

inline std::vector<std::string> file_lines(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    return lines;
}

// How many of the file's lines contain `text`.
inline std::size_t count_lines_containing(const std::filesystem::path& path,
                                          std::string_view text) {
    std::size_t count = 0;
    for (const auto& line : file_lines(path)) {
        count += line.find(text) != std::string::npos ? 1 : 0;
    }
    return count;
}

} // namespace quorvane::test
