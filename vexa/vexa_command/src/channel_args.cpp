/*
 * Turns a command argument such as "__CHANNEL__:7" into a Channel on the calling page's view, or
 * into an error text naming the first check that failed.
 */
#include "vexa_command/channel_args.hpp"

#include <fmt/format.h>

#include "vartel_utils/strict_json.hpp"
#include "vexa_channel/protocol_records.hpp"

namespace vexa {

std::expected<Channel, std::string> channel_from_args(const CommandContext& context,
                                                      std::string_view key) {
    // Arguments that are not an object count as having no such key, so the caller gets the
    // missing-argument error.
    const auto it = context.args.is_object() ? context.args.find(key) : context.args.end();
    if (it == context.args.end()) {
        return std::unexpected(fmt::format("Missing channel argument '{}'", key));
    }
    if (!it->is_string()) {
        return std::unexpected(
            fmt::format("Failed to deserialize channel ID: invalid type: {}, expected a string",
                        quorvane::describe_json_value(*it)));
    }
    const std::string& value = it->get_ref<const std::string&>();
    constexpr std::string_view prefix = "__CHANNEL__:";
    if (!value.starts_with(prefix)) {
        return std::unexpected(fmt::format(
            "Invalid channel value '{}', expected a string in the '__CHANNEL__:ID' format", value));
    }
    // "__CHANNEL__:7" leaves "7" to parse; the error text still quotes the whole value.
    const auto id = parse_decimal_u32(std::string_view(value).substr(prefix.size()));
    if (!id) {
        return std::unexpected("Failed to parse channel ID: " +
                               ChannelError{ChannelError::Kind::InvalidId, value}.display());
    }
    // The transport is a weak pointer, so a Channel kept by a handler does not keep the view open.
    return Channel(context.webview.channel_transport(), *id);
}

} // namespace vexa
