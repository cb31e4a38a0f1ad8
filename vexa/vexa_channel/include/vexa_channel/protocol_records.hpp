#pragma once
// Requests and responses of the bridge's custom protocols, as plain records. The shell hands
// a protocol handler the request in the protocol's own form ("vexa-channel://localhost/fetch")
// and turns the response back into the web engine's; the bridge's handlers are written
// against these records so that they are tested without a web view.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexa {

using Header = std::pair<std::string, std::string>; // name, value

struct ProtocolRequest {
    std::string method;
    std::string uri;
    std::vector<Header> headers;
    std::vector<std::uint8_t> body;
};

struct ProtocolResponse {
    std::uint16_t status = 200;
    std::vector<Header> headers; // in the order they are sent
    std::vector<std::uint8_t> body;
};

// The path of `uri` without its query or fragment: "" for "scheme://host", "/fetch" for
// "scheme://host/fetch?x=1".
std::string_view uri_path(std::string_view uri) noexcept;

// The first value of header `name`, compared without regard to ASCII case.
std::optional<std::string_view> first_header(const std::vector<Header>& headers,
                                             std::string_view name) noexcept;

// A decimal unsigned 32-bit number: digits only after one optional '+', not empty.
std::optional<std::uint32_t> parse_decimal_u32(std::string_view text) noexcept;

} // namespace vexa
