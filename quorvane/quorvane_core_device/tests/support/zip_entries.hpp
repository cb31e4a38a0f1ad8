#pragma once
// Reads the entry names of a ZIP archive from its central directory (for tests that check what
// an archive holds; contents and CRCs are checked by the independent reader, tests/zip_check.py).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::test {

inline std::optional<std::vector<std::string>> zip_entry_names(const std::string& archive) {
    auto read16 = [&](std::size_t at) -> std::uint32_t {
        return static_cast<unsigned char>(archive[at]) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(archive[at + 1])) << 8);
    };
    auto read32 = [&](std::size_t at) { return read16(at) | (read16(at + 2) << 16); };
    if (archive.size() < 22 || read32(archive.size() - 22) != 0x06054b50u) {
        return std::nullopt;
    }
    const std::size_t end = archive.size() - 22;
    std::size_t at = read32(end + 16);
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < read16(end + 10); ++i) {
        if (at + 46 > archive.size() || read32(at) != 0x02014b50u) {
            return std::nullopt;
        }
        const std::size_t name_length = read16(at + 28);
        names.push_back(archive.substr(at + 46, name_length));
        at += 46 + name_length + read16(at + 30) + read16(at + 32);
    }
    return names;
}

} // namespace quorvane::test
