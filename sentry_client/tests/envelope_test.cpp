#include "sentry_client/envelope.hpp"

#include <gtest/gtest.h>

namespace sentry_client {
namespace {

std::vector<std::string> split_lines(const std::string& body) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = body.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(body.substr(start, end - start));
    }
    lines.push_back(body.substr(start));
    return lines;
}

TEST(EnvelopeTest, HeaderItemHeaderAndPayloadEachOnTheirOwnLine) {
    auto dsn = parse_dsn("https://key@host.example/42");
    ASSERT_TRUE(dsn);
    Event event;
    event.event_id = Uuid::random();
    // Text with a line break and non-ASCII bytes: the item length must count bytes.
    event.message = "first line\nzweite Zeile \xc3\xa4";
    const Json payload = event_to_json(event, "sdk", "1");
    const auto sent_at = Clock::time_point(std::chrono::milliseconds(1'700'000'000'123));
    const Envelope envelope =
        build_event_envelope(payload, event.event_id.to_simple(), *dsn, sent_at);

    const auto lines = split_lines(envelope.body);
    ASSERT_EQ(lines.size(), 4u); // three lines and the empty rest after the last break
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[0], R"({"event_id":")" + event.event_id.to_simple() +
                            R"(","dsn":"https://key@host.example/42","sent_at":")"
                            R"(2023-11-14T22:13:20.123Z"})");
    const Json item_header = Json::parse(lines[1]);
    EXPECT_EQ(item_header["type"], "event");
    EXPECT_EQ(item_header["length"].get<std::size_t>(), lines[2].size());
    EXPECT_EQ(Json::parse(lines[2]), payload);
    EXPECT_EQ(envelope.category, "error");
}

TEST(EventTest, TimestampsAreUtcWithMilliseconds) {
    const std::pair<long long, const char*> cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {951'782'400'000, "2000-02-29T00:00:00.000Z"},
        {1'746'941'412'045, "2025-05-11T05:30:12.045Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
    };
    for (const auto& [millis, expected] : cases) {
        EXPECT_EQ(format_timestamp(Clock::time_point(std::chrono::milliseconds(millis))), expected);
    }
}

TEST(EventTest, JsonCarriesScopeInItsOrderAndLeavesEmptyPartsOut) {
    Event event;
    event.event_id = Uuid::random();
    event.level = Level::warning;
    event.message = "m";
    event.release = "quorvane@1.0.6";
    event.tags = {{"b", "2"}, {"a", "1"}};
    event.extra["zeta"] = "first";
    event.extra["alpha"] = "second";
    event.fingerprint = {"x", "y"};
    Breadcrumb crumb;
    crumb.category = "clap.thread";
    crumb.message = "crumb";
    crumb.data = {{"k", "v"}};
    event.breadcrumbs.push_back(crumb);

    const Json json = event_to_json(event, "quorvane-sentry", "0.1.0");
    EXPECT_EQ(json["event_id"].get<std::string>().size(), 32u);
    EXPECT_EQ(json["level"], "warning");
    EXPECT_EQ(json["message"]["formatted"], "m");
    EXPECT_EQ(json["release"], "quorvane@1.0.6");
    EXPECT_EQ(json["tags"].dump(), R"({"a":"1","b":"2"})");
    EXPECT_EQ(json["extra"].dump(), R"({"zeta":"first","alpha":"second"})");
    EXPECT_EQ(json["fingerprint"].dump(), R"(["x","y"])");
    const Json& stored = json["breadcrumbs"]["values"][0];
    EXPECT_EQ(stored["category"], "clap.thread");
    EXPECT_EQ(stored["level"], "info");
    EXPECT_EQ(stored["data"].dump(), R"({"k":"v"})");
    EXPECT_FALSE(json.contains("server_name"));
    EXPECT_FALSE(json.contains("contexts"));

    Event bare;
    const Json bare_json = event_to_json(bare, "s", "1");
    for (const char* key : {"tags", "extra", "fingerprint", "breadcrumbs", "release"}) {
        EXPECT_FALSE(bare_json.contains(key)) << key;
    }
}

TEST(EventTest, UuidFormsAndVersionBits) {
    const Uuid id = Uuid::random();
    const std::string simple = id.to_simple();
    const std::string hyphenated = id.to_hyphenated();
    ASSERT_EQ(simple.size(), 32u);
    ASSERT_EQ(hyphenated.size(), 36u);
    for (std::size_t dash : {8u, 13u, 18u, 23u}) {
        EXPECT_EQ(hyphenated[dash], '-');
    }
    std::string without_dashes = hyphenated;
    std::erase(without_dashes, '-');
    EXPECT_EQ(without_dashes, simple);
    EXPECT_EQ(simple[12], '4');
    EXPECT_NE(simple, Uuid::random().to_simple());
    EXPECT_EQ(simple.find_first_not_of("0123456789abcdef"), std::string::npos);
}

} // namespace
} // namespace sentry_client
