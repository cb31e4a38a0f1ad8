#include "sentry_client/client.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "recording_transport.hpp"

namespace sentry_client {
namespace {

using namespace std::chrono_literals;
using testing::RecordedEnvelopes;
using testing::RecordingTransport;

struct ClientFixture : ::testing::Test {
    std::shared_ptr<RecordedEnvelopes> record = std::make_shared<RecordedEnvelopes>();

    std::unique_ptr<Client> make(ClientOptions options = {}) {
        options.dsn = *parse_dsn("http://key@127.0.0.1:1/1");
        return std::make_unique<Client>(std::move(options),
                                        std::make_unique<RecordingTransport>(record));
    }
};

TEST_F(ClientFixture, EventCarriesScopeAndTemporaryScopeWithoutChangingTheScope) {
    ClientOptions options;
    options.release = "quorvane@1.0.6";
    auto client = make(options);
    client->set_tag("product", "quorvane");
    client->set_tag("code", "from-scope");

    TemporaryScope temporary;
    temporary.tags = {{"code", "from-capture"}, {"api", "params.flush"}};
    temporary.extra["first"] = "1";
    temporary.extra["second"] = "2";
    temporary.fingerprint = {"a", "b"};
    const auto id = client->capture_message("hello", Level::error, temporary);
    ASSERT_TRUE(id.has_value());
    ASSERT_TRUE(client->capture_message("plain", Level::info).has_value());

    const Json first = record->event(0);
    EXPECT_EQ(first["event_id"], id->to_simple());
    EXPECT_EQ(record->envelopes[0].event_id, id->to_simple());
    EXPECT_EQ(first["message"]["formatted"], "hello");
    EXPECT_EQ(first["level"], "error");
    EXPECT_EQ(first["release"], "quorvane@1.0.6");
    EXPECT_EQ(first["tags"].dump(),
              R"({"api":"params.flush","code":"from-capture","product":"quorvane"})");
    EXPECT_EQ(first["extra"].dump(), R"({"first":"1","second":"2"})");
    EXPECT_EQ(first["fingerprint"].dump(), R"(["a","b"])");

    const Json second = record->event(1);
    EXPECT_EQ(second["tags"].dump(), R"({"code":"from-scope","product":"quorvane"})");
    EXPECT_FALSE(second.contains("extra"));
    EXPECT_FALSE(second.contains("fingerprint"));
}

TEST_F(ClientFixture, KeepsOnlyTheNewestBreadcrumbs) {
    ClientOptions options;
    options.max_breadcrumbs = 3;
    auto client = make(options);
    for (int i = 0; i < 5; ++i) {
        Breadcrumb crumb;
        crumb.message = std::to_string(i);
        client->add_breadcrumb(crumb);
    }
    ASSERT_TRUE(client->capture_message("m", Level::info));
    const Json values = record->event(0)["breadcrumbs"]["values"];
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0]["message"], "2");
    EXPECT_EQ(values[2]["message"], "4");
}

TEST_F(ClientFixture, BeforeSendCanRewriteOrDrop) {
    ClientOptions options;
    options.before_send = [](Event event) -> std::optional<Event> {
        if (event.message == "drop me") {
            return std::nullopt;
        }
        event.server_name.reset();
        event.tags["seen_by_hook"] = "yes";
        return event;
    };
    auto client = make(options);
    EXPECT_FALSE(client->capture_message("drop me", Level::info).has_value());
    EXPECT_TRUE(client->capture_message("keep me", Level::info).has_value());
    ASSERT_EQ(record->size(), 1u);
    EXPECT_EQ(record->event(0)["tags"]["seen_by_hook"], "yes");
}

TEST_F(ClientFixture, SampleRateZeroSendsNothing) {
    ClientOptions options;
    options.sample_rate = 0.0;
    auto client = make(options);
    EXPECT_FALSE(client->capture_message("m", Level::info).has_value());
    EXPECT_EQ(record->size(), 0u);
}

TEST_F(ClientFixture, CloseUsesTheShutdownTimeoutAndEndsSending) {
    ClientOptions options;
    options.shutdown_timeout = 200ms;
    auto client = make(options);
    EXPECT_TRUE(client->is_enabled());
    EXPECT_TRUE(client->close());
    EXPECT_EQ(record->close_timeout, 200ms);
    EXPECT_FALSE(client->is_enabled());
    EXPECT_FALSE(client->capture_message("late", Level::info).has_value());
    EXPECT_EQ(record->size(), 0u);
}

TEST_F(ClientFixture, ScopeIsSafeFromSeveralThreads) {
    auto client = make();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                client->set_tag("thread" + std::to_string(t), std::to_string(i));
                client->add_breadcrumb(Breadcrumb{});
                client->capture_message("m", Level::info);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(record->size(), 800u);
    EXPECT_EQ(client->tags().size(), 4u);
    EXPECT_EQ(record->event(799)["breadcrumbs"]["values"].size(), 100u);
}

} // namespace
} // namespace sentry_client
