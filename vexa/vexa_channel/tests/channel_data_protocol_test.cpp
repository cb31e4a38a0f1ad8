// The "vexa-channel" protocol's answers.
#include <gtest/gtest.h>

#include "vexa_channel/channel_data_protocol.hpp"
#include "vexa_channel/channel_data_store.hpp"

namespace vexa {
namespace {

// Compared as a whole vector, so order matters and an extra header would fail the test.
const std::vector<Header> preflight_headers{{"Access-Control-Allow-Origin", "*"},
                                            {"Access-Control-Allow-Methods", "GET, POST, OPTIONS"},
                                            {"Access-Control-Allow-Headers", "*"}};

// One request and whether it should get the stored entry or a bare 404.
struct Case {
    const char* name;
    std::string method;
    std::string uri;
    std::vector<Header> headers; // "{id}" stands for the stored entry's id
    bool served;
};

class ServeChannelData : public ::testing::TestWithParam<Case> {};

// Each case stores its own entry under a fresh id, so a refusal comes from the request and not
// from an empty store.
TEST_P(ServeChannelData, AnswersOnlyAWellFormedFetchOfAStoredEntry) {
    const auto& c = GetParam();
    const std::uint32_t id = next_channel_data_id();
    channel_data_put(id, ChannelData{ChannelDataKind::Json, {'[', '1', ']'}, 9});
    ProtocolRequest request{c.method, c.uri, c.headers, {}};
    // The id is known only at run time, so the placeholder is filled in here. With id 7, "+{id}"
    // becomes "+7" and is served, while "{id}a" becomes "7a" and is refused. Values without the
    // placeholder stay as they are.
    for (auto& [name, value] : request.headers) {
        if (auto at = value.find("{id}"); at != std::string::npos) {
            value.replace(at, 4, std::to_string(id));
        }
    }
    const auto response = serve_channel_data(request);
    if (c.served) {
        EXPECT_EQ(response.status, 200);
        // The kind chosen when the entry was stored decides the content type; the view id 9 plays
        // no part in serving.
        EXPECT_EQ(response.headers, (std::vector<Header>{{"Content-Type", "application/json"},
                                                         {"Access-Control-Allow-Origin", "*"}}));
        EXPECT_EQ(response.body, (std::vector<std::uint8_t>{'[', '1', ']'}));
        // Taken once: the same fetch again is not found.
        EXPECT_EQ(serve_channel_data(request).status, 404);
    } else {
        EXPECT_EQ(response.status, 404);
        // A refusal carries no headers at all, not even the cross-origin one that a served answer
        // has.
        EXPECT_TRUE(response.headers.empty());
        EXPECT_TRUE(response.body.empty());
        EXPECT_TRUE(channel_data_take(id)); // a refused request leaves the entry
    }
}

const std::string fetch = "vexa-channel://localhost/fetch";

// The served cases show what is tolerated: either method, any header case, one leading plus, a
// query, and the http form of the address. The refused ones change one thing each.
// "first_value_counts" has a usable id in its second header, but the first one is not a number and
// the search goes no further. "too_large" is one above the largest 32-bit value, and
// "trailing_slash" shows that the path must match exactly.
INSTANTIATE_TEST_SUITE_P(
    Requests, ServeChannelData,
    ::testing::Values(
        Case{"get", "GET", fetch, {{"X-Channel-Data-Id", "{id}"}}, true},
        Case{"post", "POST", fetch, {{"X-Channel-Data-Id", "{id}"}}, true},
        Case{"header_case", "GET", fetch, {{"x-channel-data-id", "{id}"}}, true},
        Case{"plus_sign", "GET", fetch, {{"X-Channel-Data-Id", "+{id}"}}, true},
        Case{"query", "GET", fetch + "?x=1", {{"X-Channel-Data-Id", "{id}"}}, true},
        Case{"http_form",
             "GET",
             "http://vexa-channel.localhost/fetch",
             {{"X-Channel-Data-Id", "{id}"}},
             true},
        Case{"first_value_counts",
             "GET",
             fetch,
             {{"X-Channel-Data-Id", "x"}, {"X-Channel-Data-Id", "{id}"}},
             false},
        Case{"missing_header", "GET", fetch, {}, false},
        Case{"empty_header", "GET", fetch, {{"X-Channel-Data-Id", ""}}, false},
        Case{"letters", "GET", fetch, {{"X-Channel-Data-Id", "{id}a"}}, false},
        Case{"space", "GET", fetch, {{"X-Channel-Data-Id", " {id}"}}, false},
        Case{"control_byte", "GET", fetch, {{"X-Channel-Data-Id", "{id}\x01"}}, false},
        Case{"too_large", "GET", fetch, {{"X-Channel-Data-Id", "4294967296"}}, false},
        Case{"trailing_slash", "GET", fetch + "/", {{"X-Channel-Data-Id", "{id}"}}, false},
        Case{"other_path",
             "GET",
             "vexa-channel://localhost/other",
             {{"X-Channel-Data-Id", "{id}"}},
             false}),
    [](const auto& info) { return std::string(info.param.name); });

// The preflight branch comes before any look at the path or the id, so the second, unknown path
// gets the same answer as the first.
TEST(ServeChannelData, PreflightOnAnyPathAnswersTheCorsHeadersAndTakesNothing) {
    const std::uint32_t id = next_channel_data_id();
    channel_data_put(id, ChannelData{ChannelDataKind::Raw, {1, 2}, 9});
    for (const char* uri : {"vexa-channel://localhost/fetch", "vexa-channel://localhost/x"}) {
        // A valid id is sent along on purpose: if a preflight did look it up, the entry would be
        // gone before the fetch below.
        const auto response =
            serve_channel_data({"OPTIONS", uri, {{"X-Channel-Data-Id", std::to_string(id)}}, {}});
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.headers, preflight_headers);
        EXPECT_TRUE(response.body.empty());
    }
    // Still finds the entry after two preflights, and covers the raw kind, which is served as
    // plain bytes.
    const auto bytes =
        serve_channel_data({"GET", fetch, {{"X-Channel-Data-Id", std::to_string(id)}}, {}});
    EXPECT_EQ(bytes.headers[0].second, "application/octet-stream");
    EXPECT_EQ(bytes.body, (std::vector<std::uint8_t>{1, 2}));
}

} // namespace
} // namespace vexa
