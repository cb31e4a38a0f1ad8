/*
 * Builds the texts that carry a channel's traffic into the page: the JSON envelope of a message,
 * the end marker, and the scripts that hand either one to the page's callback or make the page
 * fetch a large message first. An envelope can fail, when the message has no JSON form; the other
 * builders only format.
 */
#include "vexa_channel/channel_scripts.hpp"

#include <fmt/format.h>

#include "vartel_utils/json_writer.hpp"

namespace vexa {

std::expected<std::string, std::string> message_envelope(const nlohmann::json& message,
                                                         std::uint32_t index) {
    // Keys in this order, not sorted: the envelope is a record of the protocol.
    std::string out = "{\"message\":";
    auto body = quorvane::write_json(message);
    if (!body) {
        return std::unexpected(body.error());
    }
    out += *body;
    // A doubled brace prints one brace, so index 4 gives ,"index":4} and closes the object opened
    // above.
    out += fmt::format(",\"index\":{}}}", index);
    return out;
}

std::string end_marker(std::uint32_t index) {
    return fmt::format("{{\"end\":true,\"index\":{}}}", index);
}

std::string inline_message_script(std::uint32_t channel_id, std::string_view envelope) {
    // The envelope goes in unquoted and is read by the page as an object literal, so it must
    // already be valid JSON.
    return fmt::format("window.__VEXA_INTERNALS__.runCallback({}, {})", channel_id, envelope);
}

std::string fetch_message_script(std::uint32_t channel_id, std::uint32_t data_id,
                                 std::uint32_t index) {
    // The numbered arguments let the channel id and the index appear in both branches: a failed
    // fetch still reports its index, under "lost" instead of "message".
    return fmt::format(
        "window.__VEXA_INTERNALS__.fetchChannelData('__vexa_channel_fetch_data__', "
        "{{'X-Channel-Data-Id': '{1}'}})\n"
        "                .then((response) => window.__VEXA_INTERNALS__.runCallback({0}, "
        "{{ message: response, index: {2} }}))\n"
        "                .catch((error) => window.__VEXA_INTERNALS__.runCallback({0}, "
        "{{ lost: error, index: {2} }}))",
        channel_id, data_id, index);
}

} // namespace vexa
