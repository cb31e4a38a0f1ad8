/*
 * Answers the page's requests for messages parked in the channel data store. A preflight is
 * answered before anything is looked up; for other requests the path and the id header must both
 * be valid before the entry is taken and its bytes become the body. Taking removes the entry, so a
 * repeated fetch gets the same bare 404 as a malformed one.
 */
#include "vexa_channel/channel_data_protocol.hpp"

#include "vexa_channel/channel_data_store.hpp"

namespace vexa {
namespace {

bool visible_ascii_or_tab(std::string_view text) {
    for (char c : text) {
        // Bytes above 0x7F fail whether char is signed or not: they are either negative or greater
        // than '~'.
        if (c != '\t' && (c < ' ' || c > '~')) {
            return false;
        }
    }
    return true;
}

std::optional<std::uint32_t> requested_id(const ProtocolRequest& request) {
    if (uri_path(request.uri) != "/fetch") {
        return std::nullopt;
    }
    auto value = first_header(request.headers, "X-Channel-Data-Id");
    if (!value || !visible_ascii_or_tab(*value)) {
        return std::nullopt;
    }
    return parse_decimal_u32(*value);
}

} // namespace

ProtocolResponse serve_channel_data(const ProtocolRequest& request) {
    if (request.method == "OPTIONS") {
        return ProtocolResponse{200,
                                {{"Access-Control-Allow-Origin", "*"},
                                 {"Access-Control-Allow-Methods", "GET, POST, OPTIONS"},
                                 {"Access-Control-Allow-Headers", "*"}},
                                {}};
    }
    // Methods other than OPTIONS are not told apart, so a POST is served like a GET.
    if (const auto id = requested_id(request)) {
        if (auto data = channel_data_take(*id)) {
            const char* type = data->kind == ChannelDataKind::Json ? "application/json"
                                                                   : "application/octet-stream";
            return ProtocolResponse{200,
                                    {{"Content-Type", type}, {"Access-Control-Allow-Origin", "*"}},
                                    std::move(data->bytes)};
        }
    }
    return ProtocolResponse{404, {}, {}};
}

} // namespace vexa
