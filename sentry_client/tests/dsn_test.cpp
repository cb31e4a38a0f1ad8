#include "sentry_client/dsn.hpp"

#include <gtest/gtest.h>

namespace sentry_client {
namespace {

struct ValidCase {
    const char* text;
    const char* host;
    std::uint16_t port;
    const char* envelope_path;
    const char* canonical;
};

TEST(DsnTest, ParsesTheFormsTheServiceHandsOut) {
    const ValidCase cases[] = {
        {"https://abc123@o1.ingest.example.io/42", "o1.ingest.example.io", 443, "/api/42/envelope/",
         "https://abc123@o1.ingest.example.io/42"},
        {"http://key@127.0.0.1:9000/7", "127.0.0.1", 9000, "/api/7/envelope/",
         "http://key@127.0.0.1:9000/7"},
        {"https://key:secret@host.example:8443/sub/path/900", "host.example", 8443,
         "/sub/path/api/900/envelope/", "https://key:secret@host.example:8443/sub/path/900"},
        {"http://key@[::1]:8080/3/", "[::1]", 8080, "/api/3/envelope/", "http://key@[::1]:8080/3"},
        {"https://key@host.example:443/5", "host.example", 443, "/api/5/envelope/",
         "https://key@host.example/5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto dsn = parse_dsn(c.text);
        ASSERT_TRUE(dsn.has_value()) << to_string(dsn.error());
        EXPECT_EQ(dsn->host, c.host);
        EXPECT_EQ(dsn->port, c.port);
        EXPECT_EQ(dsn->envelope_path(), c.envelope_path);
        EXPECT_EQ(dsn->to_string(), c.canonical);
    }
}

TEST(DsnTest, RefusesWhatCouldNotBeSentSafely) {
    const std::pair<const char*, DsnError> cases[] = {
        {"", DsnError::empty},
        {"ftp://key@host/1", DsnError::bad_scheme},
        {"host/1", DsnError::bad_scheme},
        {"https://host/1", DsnError::missing_key},
        {"https://@host/1", DsnError::missing_key},
        {"https://ke y@host/1", DsnError::bad_key},
        {"https://key\r\nX-Evil: 1@host/1", DsnError::bad_key},
        {"https://key@/1", DsnError::bad_host},
        {"https://key@ho st/1", DsnError::bad_host},
        {"https://key@host:0/1", DsnError::bad_port},
        {"https://key@host:70000/1", DsnError::bad_port},
        {"https://key@host:/1", DsnError::bad_port},
        {"https://key@host", DsnError::bad_project_id},
        {"https://key@host/", DsnError::bad_project_id},
        {"https://key@host/abc", DsnError::bad_project_id},
        {"https://key@host/a?b=c/1", DsnError::bad_path},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        auto dsn = parse_dsn(text);
        ASSERT_FALSE(dsn.has_value());
        EXPECT_EQ(dsn.error(), expected);
    }
}

TEST(DsnTest, AuthHeaderNamesProtocolClientAndKey) {
    auto dsn = parse_dsn("https://pub:sec@host/1");
    ASSERT_TRUE(dsn);
    EXPECT_EQ(dsn->auth_header("quorvane-sentry/0.1.0"),
              "Sentry sentry_version=7, sentry_client=quorvane-sentry/0.1.0, sentry_key=pub, "
              "sentry_secret=sec");
}

} // namespace
} // namespace sentry_client
