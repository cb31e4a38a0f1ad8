#pragma once
// The scripts that carry channel traffic to the page's `window.Channel` receivers.
//
// A message goes inline while its envelope {"message":...,"index":n} is shorter than
// `inline_envelope_limit` bytes of UTF-8; a larger one is parked in the channel-data store and
// the page fetches it. A fetch that fails hands the page a "lost" record for that index, so
// the channel passes over it instead of parking every later message for good.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace vexa {

inline constexpr std::size_t inline_envelope_limit = 8192;

// {"message":<message>,"index":<index>}, compact; fails when the message cannot be written.
std::expected<std::string, std::string> message_envelope(const nlohmann::json& message,
                                                         std::uint32_t index);

// {"end":true,"index":<index>}
std::string end_marker(std::uint32_t index);

// "window.__VEXA_INTERNALS__.runCallback(<channel>, <envelope>)"
std::string inline_message_script(std::uint32_t channel_id, std::string_view envelope);

// The fetch of stored data `data_id`, delivered as message `index` of the channel.
std::string fetch_message_script(std::uint32_t channel_id, std::uint32_t data_id,
                                 std::uint32_t index);

} // namespace vexa
