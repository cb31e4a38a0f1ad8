#pragma once
// The shell's text rules: the URL forms of custom protocols, the header text WebView2 takes,
// reason phrases and the validity of request records. Pure functions, no platform calls.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "velm_webview2/protocol.hpp"

namespace velm::webview2 {

// Milliseconds since 1970 in base 36, most significant digit first ("0" for 0).
std::string base36(std::uint64_t value);

// Replaces every occurrence of `from` in `text` by `to`.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

// The first navigation's URL: when the text before the first "://" names a custom protocol,
// every "{name}://" becomes "{scheme}://{name}." ("quorvane://localhost/" ->
// "http://quorvane.localhost/"); any other URL is returned unchanged.
std::string rewrite_start_url(std::string_view url,
                              const std::unordered_set<std::string>& protocol_names,
                              std::string_view scheme);

// "{scheme}://{name}." : the URL prefix a protocol is served under.
std::string protocol_prefix(std::string_view scheme, std::string_view name);

// The protocol a request URI belongs to: the first name, in the map's order, whose prefix
// "{scheme}://{name}." begins the URI.
template <class Map>
const std::string* match_protocol(const Map& protocols, std::string_view uri,
                                  std::string_view scheme) {
    for (const auto& entry : protocols) {
        if (uri.starts_with(protocol_prefix(scheme, entry.first))) {
            return &entry.first;
        }
    }
    return nullptr;
}

// Tab and the characters space to tilde only.
bool is_sendable_header_value(std::string_view value) noexcept;

// One "name: value\n" line per header whose value is sendable, in order.
std::string header_text(const std::vector<Header>& headers);

// The standard reason phrase of a status code, or "OK" when it has none.
std::string_view reason_phrase(std::uint16_t status) noexcept;

// Nothing when the record is a valid HTTP request (method token, header names and values,
// URI syntax); otherwise the reason, as text.
std::optional<std::string> request_problem(const ProtocolRequest& request);

// True when `uri` has a scheme and only characters a URI may hold.
bool is_valid_uri(std::string_view uri) noexcept;

} // namespace velm::webview2
