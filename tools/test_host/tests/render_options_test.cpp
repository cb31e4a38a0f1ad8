// The render command's command line.
#include <gtest/gtest.h>

#include "test_host/render_options.hpp"

namespace quorvane::test_host {
namespace {

// Takes the arguments by value so that the tests can write them as a braced list. The name of the
// program is not part of them.
std::expected<RenderOptions, std::string> parse(std::vector<std::string> args) {
    return parse_render_options(args);
}

TEST(RenderOptions, ReadsEveryOption) {
    auto options = parse({"--plugin", "Q.clap", "--in", "in.wav", "--out", "out.wav", "--param",
                          "Saturation=6 dB", "--param", "4=norm:0.25", "--state", "s.bin",
                          "--plugin-id", "com.example", "--block-size", "64", "--format", "pcm24"});
    ASSERT_TRUE(options) << options.error();
    EXPECT_EQ(options->plugin_path, "Q.clap");
    EXPECT_EQ(options->input, std::filesystem::path("in.wav"));
    EXPECT_EQ(options->output, "out.wav");
    ASSERT_EQ(options->params.size(), 2u);
    // Each assignment is split into a key and a value. Plain text such as 6 dB is kept as text for
    // the plug-in to read and leaves normalised empty, while the prefix norm: gives the number
    // directly. The key stays a string even when it is an id.
    EXPECT_EQ(options->params[0].key, "Saturation");
    EXPECT_EQ(options->params[0].text, "6 dB");
    EXPECT_FALSE(options->params[0].normalised);
    EXPECT_EQ(options->params[1].key, "4");
    EXPECT_EQ(options->params[1].normalised, 0.25);
    EXPECT_EQ(options->state, std::filesystem::path("s.bin"));
    EXPECT_EQ(options->plugin_id, "com.example");
    EXPECT_EQ(options->block_size, 64u);
    EXPECT_EQ(options->output_format, WavSampleFormat::pcm24);
}

TEST(RenderOptions, DemoNeedsNoInputAndDefaultsToFloatOutput) {
    auto options = parse({"--demo", "--plugin", "Q.clap", "--out", "o.wav"});
    ASSERT_TRUE(options) << options.error();
    // An empty input stands for the demo signal.
    EXPECT_FALSE(options->input);
    EXPECT_EQ(options->output_format, WavSampleFormat::float32);
    EXPECT_EQ(options->block_size, 512u);
}

// Only a part of each message is compared, so the wording around it may change.
TEST(RenderOptions, RefusesIncompleteOrContradictoryCommandLines) {
    struct Case {
        std::vector<std::string> args;
        const char* message_part;
    };
    // Apart from the first four, the cases have a complete command line with a single mistake, so
    // no other error can come first. The limits are tried too: 1.5 lies above the normalised
    // range, and a block size must be a whole number above 0. An output option at the very end has
    // no value to take.
    const std::vector<Case> cases = {
        {{"--demo", "--out", "o.wav"}, "--plugin is required"},
        {{"--demo", "--plugin", "p"}, "--out is required"},
        {{"--plugin", "p", "--out", "o"}, "exactly one of --in"},
        {{"--plugin", "p", "--out", "o", "--demo", "--in", "i.wav"}, "exactly one of --in"},
        {{"--plugin", "p", "--demo", "--out"}, "--out needs a value"},
        {{"--plugin", "p", "--demo", "--out", "o", "--gain", "3"}, "unknown argument '--gain'"},
        {{"--plugin", "p", "--demo", "--out", "o", "--param", "Saturation"}, "<id|name>=<value>"},
        {{"--plugin", "p", "--demo", "--out", "o", "--param", "=3"}, "<id|name>=<value>"},
        {{"--plugin", "p", "--demo", "--out", "o", "--param", "Saturation="}, "has no value"},
        {{"--plugin", "p", "--demo", "--out", "o", "--param", "1=norm:1.5"}, "from 0 to 1"},
        {{"--plugin", "p", "--demo", "--out", "o", "--param", "1=norm:half"}, "from 0 to 1"},
        {{"--plugin", "p", "--demo", "--out", "o", "--block-size", "0"}, "--block-size"},
        {{"--plugin", "p", "--demo", "--out", "o", "--block-size", "12.5"}, "--block-size"},
        {{"--plugin", "p", "--demo", "--out", "o", "--format", "mp3"}, "--format"},
    };
    for (const auto& c : cases) {
        auto options = parse(c.args);
        // Fatal, because the next line reads error(), which may only be called when there is no
        // value.
        ASSERT_FALSE(options) << c.message_part;
        EXPECT_NE(options.error().find(c.message_part), std::string::npos) << options.error();
    }
}

TEST(RenderOptions, AParamValueMayHoldEqualsSigns) {
    // The first equals sign ends the key, and those after it belong to the value: Name=a=b gives
    // Name and a=b.
    auto assignment = parse_param_assignment("Name=a=b");
    ASSERT_TRUE(assignment);
    EXPECT_EQ(assignment->key, "Name");
    EXPECT_EQ(assignment->text, "a=b");
}

} // namespace
} // namespace quorvane::test_host
