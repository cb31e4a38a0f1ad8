// Reading the message `window.invoke` posts, and the reply scripts.
#include <gtest/gtest.h>

#include <limits>

#include "vexa_command/invoke.hpp"

namespace vexa {
namespace {

// One message text and whether it must be read; `name` becomes the suffix of the generated test
// name.
struct Case {
    const char* name;
    std::string text;
    bool ok;
};

class ReadInvokeRequest : public ::testing::TestWithParam<Case> {};

// Every accepted text spells the same request, so one set of expected values serves them all.
TEST_P(ReadInvokeRequest, AcceptsOnlyTheStrictForm) {
    const auto& c = GetParam();
    auto request = read_invoke_request(c.text);
    ASSERT_EQ(request.has_value(), c.ok) << (request ? "read" : request.error());
    if (c.ok) {
        EXPECT_EQ(request->cmd, "set");
        // 4294967295 is the largest 32-bit value, so the accepted rows also test the upper bound
        // of the ids.
        EXPECT_EQ(request->callback, 4294967295u);
        EXPECT_EQ(request->error, 0u);
        EXPECT_EQ(request->inner, nlohmann::json({{"request", {{"id", 1}}}}));
    }
}

// The valid "inner" member, joined to the neighbouring literals at compile time, so that a row
// shows only what it varies.
#define INNER R"("inner":{"request":{"id":1}})"
// Each refused object differs from the valid one in a single point. 4294967296 is one past the
// 32-bit range, and 1.0 is refused although its value is whole: an id must be written as an
// integer. The array form needs all four values, so three are refused. The names use only letters,
// digits and underscores, as GoogleTest requires of parameter names.
INSTANTIATE_TEST_SUITE_P(
    Messages, ReadInvokeRequest,
    ::testing::Values(
        Case{"object", R"({"cmd":"set","callback":4294967295,"error":0,)" INNER "}", true},
        Case{"keys_in_any_order_and_extra_keys",
             R"({"x":[1],)" INNER R"(,"error":0,"cmd":"set","callback":4294967295})", true},
        Case{"array", R"(["set",4294967295,0,{"request":{"id":1}}])", true},
        Case{"white_space_after",
             "{\"cmd\":\"set\",\"callback\":4294967295,\"error\":0," INNER "} \t\r\n", true},
        Case{"trailing_text", R"({"cmd":"set","callback":4294967295,"error":0,)" INNER "} x",
             false},
        Case{"two_values", R"({"cmd":"set","callback":4294967295,"error":0,)" INNER "}{}", false},
        Case{"repeated_field",
             R"({"cmd":"set","cmd":"set","callback":4294967295,"error":0,)" INNER "}", false},
        Case{"missing_error", R"({"cmd":"set","callback":4294967295,)" INNER "}", false},
        Case{"inner_array", R"({"cmd":"set","callback":4294967295,"error":0,"inner":[]})", false},
        Case{"negative_callback", R"({"cmd":"set","callback":-1,"error":0,)" INNER "}", false},
        Case{"fractional_callback", R"({"cmd":"set","callback":1.0,"error":0,)" INNER "}", false},
        Case{"callback_too_large", R"({"cmd":"set","callback":4294967296,"error":0,)" INNER "}",
             false},
        Case{"cmd_not_text", R"({"cmd":7,"callback":4294967295,"error":0,)" INNER "}", false},
        Case{"short_array", R"(["set",4294967295,0])", false}, Case{"not_json", "set", false}),
    [](const auto& info) { return std::string(info.param.name); });
#undef INNER

TEST(ReplyScripts, CarryTheIdAndTheCompactValue) {
    using nlohmann::json;
    struct Row {
        std::string script;
        std::string expected;
    };
    // Expected keys are sorted, so "ok" precedes "width" although it was given second. Infinity
    // has no JSON form and the byte 0xFF is not valid UTF-8, so these two rows reach the
    // fallbacks: null for an answer, "Unknown error" for an error.
    const Row rows[] = {
        {reply_success_script(0, {{"width", 960.0}, {"ok", true}}),
         R"(window.__VEXA_INTERNALS__.invoke[0]({"ok":true,"width":960.0}))"},
        {reply_success_script(12, nullptr), "window.__VEXA_INTERNALS__.invoke[12](null)"},
        {reply_success_script(3, std::numeric_limits<double>::infinity()),
         "window.__VEXA_INTERNALS__.invoke[3](null)"},
        {reply_error_script(1, "Command not found: x"),
         R"(window.__VEXA_INTERNALS__.invoke[1](new Error("Command not found: x")))"},
        {reply_error_script(5, {{"code", 2}}),
         R"(window.__VEXA_INTERNALS__.invoke[5](new Error({"code":2})))"},
        {reply_error_script(7, json("\xFF")),
         R"(window.__VEXA_INTERNALS__.invoke[7](new Error("Unknown error")))"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.script, row.expected);
    }
}

TEST(InvokeOrigins, OnlyTheEditorsDocumentsMayPostCommands) {
    // The two settings are opposites: one origin without the literal document, and the literal
    // document without any origin.
    const InvokeOrigins editor{{"http://quorvane.localhost"}, false};
    const InvokeOrigins developer_page{{}, true};
    struct Row {
        const InvokeOrigins* allowed;
        const char* url;
        bool accepted;
    };
    // Path, query, fragment and letter case do not matter; scheme, port and the complete host do.
    // The refused rows include a longer host that begins with the accepted one, the accepted
    // origin placed in a fragment, and the accepted host placed before "@", where it is only a
    // user name. With the literal document allowed, a fragment after "about:blank" is already too
    // much.
    const Row rows[] = {
        {&editor, "http://quorvane.localhost/", true},
        {&editor, "http://quorvane.localhost/help/en.html?x#y", true},
        {&editor, "HTTP://Quorvane.LocalHost/", true},
        {&editor, "http://quorvane.localhost", true},
        {&editor, "https://quorvane.localhost/", false},
        {&editor, "http://quorvane.localhost:8080/", false},
        {&editor, "http://quorvane.localhost.evil.example/", false},
        {&editor, "http://evil.example/#http://quorvane.localhost", false},
        {&editor, "http://quorvane.localhost@evil.example/", false},
        {&editor, "about:blank", false},
        {&editor, "", false},
        {&developer_page, "about:blank", true},
        {&developer_page, "about:blank#x", false},
        {&developer_page, "http://quorvane.localhost/", false},
    };
    for (const auto& row : rows) {
        // The URL is printed on failure, since all rows share this one check.
        EXPECT_EQ(invoke_origin_allowed(*row.allowed, row.url), row.accepted) << row.url;
    }
}

} // namespace
} // namespace vexa
