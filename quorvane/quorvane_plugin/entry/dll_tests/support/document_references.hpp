#pragma once
// The files a page or style sheet loads: the targets of its url(...) and src="..." references,
// in order of appearance. Inline data is not a file and is left out.

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace quorvane::test {

inline std::vector<std::string> document_references(const std::string& text) {
    static const std::regex reference(R"re(url\(\s*['"]?([^'")]+?)['"]?\s*\)|\ssrc="([^"]+)")re");
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), reference);
         it != std::sregex_iterator(); ++it) {
        std::string target = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
        if (!target.starts_with("data:")) {
            found.push_back(std::move(target));
        }
    }
    return found;
}

template <typename Path>
std::string read_text_file(const Path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace quorvane::test
