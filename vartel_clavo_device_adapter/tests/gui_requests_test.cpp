// The editor commands' request records read from invocation arguments: accepted forms, the
// first fault in key order, missing fields in declaration order, the array form, the u32 and
// enumeration rules, and null as absent.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "vartel_clavo_device_adapter/gui/gui_requests.hpp"
#include "vartel_utils/strict_json.hpp"

namespace {

using namespace vartel::clavo_device_adapter;
using nlohmann::json;

// Checks how request_from_args turns one member of a command's JSON arguments into a typed record
// or an error text. The first test covers arguments without that member, whose message has its own
// wording and lacks this prefix. The other tests each pass a table to check_rows, which wraps the
// row's text in an argument object, parses it strictly and reads it back. A row then passes either
// by equality with the expected record or by finding its text fragments in the error.
constexpr std::string_view k_prefix = "Failed to deserialize request: ";

// A row: the "request" value as the page writes it, and either the record read or the
// texts the fault must hold (the field it names, or what was expected).
template <class Record>
struct Row {
    // Kept as JSON text rather than a parsed value, so that spellings such as 5, 5.0 and 5e0 reach
    // the parser as different numbers. It must be valid JSON, or the row stops at the parse check.
    const char* request;
    std::variant<Record, std::vector<std::string>> expected;
};

// Callers must name Record themselves, because it cannot be deduced from a braced list of rows.
template <class Record>
void check_rows(std::string_view command, const std::vector<Row<Record>>& rows) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.request);
        // The extra member shows that neighbours of the request are ignored: a row of ["a"] is
        // read from {"other":1,"request":["a"]}.
        auto args = quorvane::parse_strict_json(std::string(R"({"other":1,"request":)") +
                                                row.request + "}");
        ASSERT_TRUE(args.has_value()) << args.error();
        const json before = *args;
        const auto read = request_from_args<Record>(*args, command);
        EXPECT_EQ(*args, before); // the arguments are only read
        // The alternative held by the variant decides whether the row expects success or a fault.
        if (const auto* record = std::get_if<Record>(&row.expected)) {
            ASSERT_TRUE(read.has_value()) << read.error();
            EXPECT_TRUE(*read == *record);
        } else {
            ASSERT_FALSE(read.has_value());
            // A search that may only match at position 0 is a test for the start of the text.
            EXPECT_EQ(read.error().rfind(k_prefix, 0), 0u) << read.error();
            // The fragments may stand in whatever order, but none may be lacking. This leaves the
            // rest of the wording free.
            for (const auto& part : std::get<std::vector<std::string>>(row.expected)) {
                EXPECT_NE(read.error().find(part), std::string::npos)
                    << read.error() << " lacks " << part;
            }
        }
    }
}

using Fault = std::vector<std::string>;

TEST(GuiRequests, TheArgumentMustBeThereInAnObject) {
    // An empty object, a name in the wrong case, an array, null and a bare string all give the
    // same message; arguments that are no object are not reported as a type fault.
    for (const char* args :
         {R"({})", R"({"Request":{"key":"a"}})", R"([{"key":"a"}])", "null", R"("request")"}) {
        const auto read = request_from_args<WriteGuiLogRequest>(json::parse(args), "write_gui_log");
        ASSERT_FALSE(read.has_value()) << args;
        EXPECT_EQ(read.error(), "Missing argument 'request' for command 'write_gui_log'");
    }
    // The optional third parameter names the member to read in place of "request".
    const auto named = request_from_args<GuiSessionStateGetRequest>(
        json::parse(R"({"other":{"key":"a"}})"), "get_gui_session_state", "other");
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(named->key, "a");
}

TEST(GuiRequests, SessionStateGet) {
    using R = GuiSessionStateGetRequest;
    // Unknown keys are skipped, spaces in a value are kept and key names are case-sensitive, so
    // "Key" leaves `key` missing. Null for this required string is a type fault, not a missing
    // field. In the array form the position stands for the key.
    check_rows<R>("get_gui_session_state",
                  {
                      {R"({"key":"a","zzz":[1,2]})", R{"a"}},
                      {R"({"key":" a "})", R{" a "}},
                      {R"(["a"])", R{"a"}},
                      {R"({"Key":"a"})", Fault{"missing field `key`"}},
                      {R"({"key":7})", Fault{"`key`", "integer"}},
                      {R"({"key":null})", Fault{"`key`", "null"}},
                      {R"([])", Fault{"invalid length 0"}},
                      {R"("a")", Fault{"struct GuiSessionStateGetRequest"}},
                  });
}

TEST(GuiRequests, SessionStateSet) {
    using R = GuiSessionStateSetRequest;
    // Null is a proper value for `value`, so it is accepted when written out, while leaving the
    // key out is a fault. The array form needs exactly two elements: one or three are refused, and
    // the message gives the length found.
    check_rows<R>("set_gui_session_state",
                  {
                      {R"({"key":"open","value":{"b":[true]}})", R{"open", json{{"b", {true}}}}},
                      {R"({"key":"a","value":null})", R{"a", nullptr}},
                      {R"(["a",5])", R{"a", 5}},
                      {R"({"value":1})", Fault{"missing field `key`"}},
                      {R"({"key":"a"})", Fault{"missing field `value`"}},
                      {R"(["a"])", Fault{"invalid length 1"}},
                      {R"(["a",1,2])", Fault{"invalid length 3"}},
                      {R"("a")", Fault{"struct GuiSessionStateSetRequest"}},
                  });
}

TEST(GuiRequests, ResizeRequest) {
    using R = RequestGuiResizeRequest;
    // The record holds width before height, and the array form follows that order, as does the
    // search for missing fields: {} reports `width`. Wrong types are instead found in byte order
    // of the keys, where `height` comes first. Integers are taken as doubles, and negative sizes
    // pass, since reading does no range check: -2.5e2 is read as -250.
    check_rows<R>("request_gui_resize",
                  {
                      {R"({"height":600,"width":800})", R{800.0, 600.0}},
                      {R"({"width":961.5,"height":-2.5e2})", R{961.5, -250.0}},
                      {R"([800, 600.25])", R{800.0, 600.25}},
                      // Both wrong: the first key in byte order is reported.
                      {R"({"width":"800","height":"600"})", Fault{"`height`", "string \"600\""}},
                      {R"({"width":800})", Fault{"missing field `height`"}},
                      {R"({})", Fault{"missing field `width`"}},
                      {R"({"width":null,"height":1})", Fault{"`width`"}},
                      {R"("800x600")", Fault{"struct RequestGuiResizeRequest"}},
                  });
}

// A level may be a plain name or an object with that name as its single key and null as its value,
// so {"warn":null} equals "warn". An empty object, two keys or a value other than null is refused,
// and names are case-sensitive.
TEST(GuiRequests, WriteGuiLog) {
    using R = WriteGuiLogRequest;
    // Optional fields read as empty both when absent and when null, but false is a present value
    // for `data`. The array form still needs all four places: ["m"] is refused where
    // ["m",null,null,null] is read. The expected false is built with parentheses, because
    // json{...} with one element makes an array, as the [1] row uses.
    check_rows<R>(
        "write_gui_log",
        {
            {R"({"message":"m"})", R{"m", {}, {}, {}}},
            {R"({"message":"m","level":"info","target":"page","data":{"a":1}})",
             R{"m", GuiLogLevel::info, "page", json{{"a", 1}}}},
            {R"({"message":"m","level":{"warn":null}})", R{"m", GuiLogLevel::warn, {}, {}}},
            {R"({"message":"m","level":null,"target":null,"data":null})", R{"m", {}, {}, {}}},
            {R"({"message":"m","data":false})", R{"m", {}, {}, json(false)}},
            {R"(["m","trace","  ",[1]])", R{"m", GuiLogLevel::trace, "  ", json{1}}},
            {R"(["m",null,null,null])", R{"m", {}, {}, {}}},
            {R"({"message":"m","level":"Info"})", Fault{"`level`", "unknown variant `Info`"}},
            {R"({"message":"m","level":3})", Fault{"`level`", "integer"}},
            {R"({"message":"m","level":{"warn":1}})", Fault{"`level`"}},
            {R"({"message":"m","level":{}})", Fault{"`level`"}},
            {R"({"message":"m","level":{"warn":null,"info":null}})", Fault{"`level`"}},
            {R"({"message":"m","level":{"loud":null}})",
             Fault{"`level`", "unknown variant `loud`"}},
            {R"({"message":"m","target":5})", Fault{"`target`"}},
            {R"({"level":"debug"})", Fault{"missing field `message`"}},
            {R"(["m"])", Fault{"invalid length 1"}},
            {R"("m")", Fault{"struct WriteGuiLogRequest"}},
        });
}

TEST(GuiRequests, ApplyParamChange) {
    using R = ApplyParamChangeRequest;
    // The id must be written as an integer from 0 to 4294967295. One more, or -1, is refused with
    // the number in the message, and 5.0 and 5e0 are refused although their value is whole.
    // `value` is looser and takes 1 as 1.0. Both optional fields accept null, yet the array form
    // still needs its three places.
    check_rows<R>(
        "apply_param_change",
        {
            {R"({"param_id":3,"value":0.5,"gesture":"begin"})", R{3, 0.5, SetParamGesture::begin}},
            {R"({"param_id":0,"value":1})", R{0, 1.0, {}}},
            {R"({"param_id":4294967295,"gesture":{"end":null}})",
             R{4294967295u, {}, SetParamGesture::end}},
            {R"([1,null,null])", R{1, {}, {}}},
            {R"([1,0.25,"end"])", R{1, 0.25, SetParamGesture::end}},
            {R"({"param_id":-1})", Fault{"`param_id`", "-1"}},
            {R"({"param_id":4294967296})", Fault{"`param_id`", "4294967296"}},
            {R"({"param_id":2.5})", Fault{"`param_id`"}},
            {R"({"param_id":5.0})", Fault{"`param_id`"}},
            {R"({"param_id":5e0})", Fault{"`param_id`"}},
            {R"({"param_id":"5"})", Fault{"`param_id`"}},
            {R"({"param_id":1,"gesture":"start"})", Fault{"`gesture`", "`start`"}},
            {R"({"param_id":1,"value":"0.5"})", Fault{"`value`"}},
            // "gesture" comes before "param_id" in byte order.
            {R"({"param_id":-1,"gesture":"start"})", Fault{"`gesture`"}},
            {R"({"value":0.5})", Fault{"missing field `param_id`"}},
            {R"([1])", Fault{"invalid length 1"}},
            {R"(1)", Fault{"struct ApplyParamChangeRequest"}},
        });
}

TEST(GuiRequests, ExecuteCommand) {
    using R = ExecuteCommandRequest;
    // The command is handed on as whatever JSON it is, null included, without a look at its
    // content. In [[1,2]] the outer array is the request in array form and the inner one is the
    // command.
    check_rows<R>("execute_device_command",
                  {
                      {R"({"command":{"type":"quorvane.get_active_preset"}})",
                       R{json{{"type", "quorvane.get_active_preset"}}}},
                      {R"({"command":null})", R{nullptr}},
                      {R"([[1,2]])", R{json{1, 2}}},
                      {R"({"cmd":{}})", Fault{"missing field `command`"}},
                      {R"([])", Fault{"invalid length 0"}},
                      {R"("x")", Fault{"struct ExecuteCommandRequest"}},
                  });
}

} // namespace
