// quorvane_test_host: a small CLAP host for trying the plug-in from the command line.
#include <cstdio>
#include <string>
#include <vector>

#include "test_host/render_options.hpp"
#include "test_host/renderer.hpp"

namespace {

// Sends the help text to the given stream and derives the exit code from it: 0 when help was asked
// for, 2 when it follows a mistake. The entry point strips the program name and the command word,
// parses the remaining arguments, renders and prints the report. A failed render gives 1, so
// scripts can tell it from wrong arguments.
int usage(std::FILE* stream) {
    const auto text = quorvane::test_host::render_usage();
    std::fwrite(text.data(), 1, text.size(), stream);
    return stream == stdout ? 0 : 2;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // No arguments counts as a mistake, so the help goes to stderr and the exit code is 2.
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        return usage(args.empty() ? stderr : stdout);
    }
    if (args[0] != "render") {
        std::fprintf(stderr, "unknown command '%s'\n", args[0].c_str());
        return usage(stderr);
    }
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (!rest.empty() && (rest[0] == "--help" || rest[0] == "-h")) {
        return usage(stdout);
    }
    auto options = quorvane::test_host::parse_render_options(rest);
    if (!options) {
        std::fprintf(stderr, "error: %s\n", options.error().c_str());
        return usage(stderr);
    }
    // Rendering reports expected failures through its result; exceptions derived from
    // std::exception are turned into the same message form and exit code here.
    try {
        auto report = quorvane::test_host::render(*options);
        if (!report) {
            std::fprintf(stderr, "error: %s\n", report.error().c_str());
            return 1;
        }
        const auto text = quorvane::test_host::format_report(*report);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "error: %s\n", failure.what());
        return 1;
    }
    return 0;
}
