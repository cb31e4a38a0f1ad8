// The one error line the entry writes when its published configuration is refused. Its own
// executable, because it installs the process-wide logger.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quorvane_plugin/published_plugin_validation.hpp"
#include "vartel_log/logger.hpp"

namespace quorvane {
namespace {

// Shared by the test and the sink: the installed logger takes the sink by unique_ptr, so this
// second owner is how the test reads the lines afterwards.
struct CapturedLines {
    vartel::Mutex<std::vector<std::string>> lines;
};

class CaptureSink final : public vartel::log::LogSink {
public:
    explicit CaptureSink(std::shared_ptr<CapturedLines> captured)
        : captured_(std::move(captured)) {}
    // Copies the bytes into a string of its own, since a view says nothing about how long its text
    // lives. The empty error code reports success to the logger.
    std::error_code write(std::string_view bytes) noexcept override {
        if (auto guard = captured_->lines.lock()) {
            (*guard)->emplace_back(bytes);
        }
        return {};
    }
    void flush() noexcept override {}

private:
    std::shared_ptr<CapturedLines> captured_;
};

TEST(PublishedPluginConfigLog, OneErrorLineNamesTheRefusedConfiguration) {
    auto captured = std::make_shared<CapturedLines>();
    ASSERT_TRUE(vartel::log::install_logger(std::make_unique<vartel::log::Logger>(
        vartel::log::LogFilter{}, std::make_unique<CaptureSink>(captured))));

    // Two equal records, so the second "a.b" is a duplicate. The empty list of device types plays
    // no part: the expected text is the duplicate message, not the unknown-type one.
    const std::vector<PublishedPluginSpec> plugins(2, PublishedPluginSpec{.plugin_id = "a.b"});
    const auto result =
        validate_published_plugins([] { return std::vector<std::string>{}; }, plugins);
    ASSERT_FALSE(result.has_value());
    log_published_plugin_config_error(result.error());

    auto guard = captured->lines.lock();
    ASSERT_TRUE(guard.has_value());
    const auto& lines = **guard;
    ASSERT_EQ(lines.size(), 1u);
    // Only the end of the line is compared, so whatever the logger puts before the level is free
    // to vary.
    const std::string expected_tail =
        "ERROR quorvane_plugin::entry] 公開プラグイン設定の検証に失敗しました: "
        "plugin_id が重複しています: a.b\n";
    // Without this check a shorter line would wrap the unsigned subtraction below, and substr
    // would throw instead of failing cleanly.
    ASSERT_GE(lines[0].size(), expected_tail.size());
    EXPECT_EQ(lines[0].substr(lines[0].size() - expected_tail.size()), expected_tail) << lines[0];
}

} // namespace
} // namespace quorvane
