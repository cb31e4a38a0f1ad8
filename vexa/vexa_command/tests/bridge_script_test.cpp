/*
 * Checks that the script built into the library equals the script files on disk, with and without
 * the invoke part.
 */
#include "vexa_command/bridge_script.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace vexa {
namespace {

// Binary mode keeps line ends unchanged for the exact comparison. A file that cannot be opened
// reads as "".
std::string read_part(const char* name) {
    std::ifstream in(std::string(VEXA_PAGE_SCRIPT_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The library must carry the files the browser tests load, byte for byte.
TEST(BridgeInitScript, IsTheRepositoryFilesInOrder) {
    const std::string internals = read_part("internals.js");
    const std::string channel = read_part("channel.js");
    const std::string invoke = read_part("invoke.js");
    ASSERT_FALSE(internals.empty());
    EXPECT_EQ(bridge_init_script(true), internals + "\n" + channel + "\n" + invoke);
    EXPECT_EQ(bridge_init_script(false), internals + "\n" + channel);
    // Each part must open with a newline and its function wrapper, which an empty read would fail
    // as well.
    for (const auto* part : {&internals, &channel, &invoke}) {
        EXPECT_TRUE(part->starts_with("\n(function () {")) << *part;
    }
}

} // namespace
} // namespace vexa
