#pragma once
// The records the editor commands read from their "request" argument, and the one reader that
// makes them from an invocation's arguments.
//
// A request is a JSON object (keys read in ascending byte order, unknown keys skipped, a
// missing required field named in declaration order once all keys are read) or a JSON array
// of every field's value in declaration order (null for an absent optional one). In an
// optional field null means absent. Only the first fault is reported.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vartel::clavo_device_adapter {

// Read from "trace", "debug", "info", "warn", "error", or from an object with one of them as its
// only key and null as the value.
enum class GuiLogLevel : std::uint8_t { trace, debug, info, warn, error };
// Read like GuiLogLevel from "begin", "end".
enum class SetParamGesture : std::uint8_t { begin, end };

struct GuiSessionStateGetRequest {
    std::string key;
    friend bool operator==(const GuiSessionStateGetRequest&,
                           const GuiSessionStateGetRequest&) = default;
};

struct GuiSessionStateSetRequest {
    std::string key;
    nlohmann::json value; // null is a value
    friend bool operator==(const GuiSessionStateSetRequest&,
                           const GuiSessionStateSetRequest&) = default;
};

struct RequestGuiResizeRequest {
    double width = 0.0; // logical pixels; integers are taken as f64
    double height = 0.0;
    friend bool operator==(const RequestGuiResizeRequest&,
                           const RequestGuiResizeRequest&) = default;
};

struct WriteGuiLogRequest {
    std::string message;
    std::optional<GuiLogLevel> level;
    std::optional<std::string> target;
    std::optional<nlohmann::json> data; // never holds null
    friend bool operator==(const WriteGuiLogRequest&, const WriteGuiLogRequest&) = default;
};

struct ApplyParamChangeRequest {
    std::uint32_t param_id = 0; // an integer 0..4294967295 written without fraction or exponent
    std::optional<double> value;
    std::optional<SetParamGesture> gesture;
    friend bool operator==(const ApplyParamChangeRequest&,
                           const ApplyParamChangeRequest&) = default;
};

struct ExecuteCommandRequest {
    nlohmann::json command; // null is a value
    friend bool operator==(const ExecuteCommandRequest&, const ExecuteCommandRequest&) = default;
};

// The record under `name` in an invocation's arguments (a copy; `args` is not changed), or the
// command's error text: "Missing argument '{name}' for command '{command}'" when `args` is no
// object holding `name`, "Failed to deserialize request: {reason}" when the value does not fit.
template <class Record>
std::expected<Record, std::string> request_from_args(const nlohmann::json& args,
                                                     std::string_view command,
                                                     std::string_view name = "request");

extern template std::expected<GuiSessionStateGetRequest, std::string>
request_from_args(const nlohmann::json&, std::string_view, std::string_view);
extern template std::expected<GuiSessionStateSetRequest, std::string>
request_from_args(const nlohmann::json&, std::string_view, std::string_view);
extern template std::expected<RequestGuiResizeRequest, std::string>
request_from_args(const nlohmann::json&, std::string_view, std::string_view);
extern template std::expected<WriteGuiLogRequest, std::string>
request_from_args(const nlohmann::json&, std::string_view, std::string_view);
extern template std::expected<ApplyParamChangeRequest, std::string>
request_from_args(const nlohmann::json&, std::string_view, std::string_view);
extern template std::expected<ExecuteCommandRequest, std::string>
request_from_args(const nlohmann::json&, std::string_view, std::string_view);

} // namespace vartel::clavo_device_adapter
