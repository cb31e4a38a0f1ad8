#pragma once
// The process-wide store of channel messages too large for a script: the sender parks the
// message's JSON under a data id, the page fetches it once over the "vexa-channel" protocol.
//
// Each entry remembers the web view it was stored for; entries a page never fetched (it was
// closed or reloaded first) are dropped with their web view.
//
// [any-thread] Every operation locks the store; the protocol handler may run on any thread.

#include <cstdint>
#include <optional>
#include <vector>

namespace vexa {

enum class ChannelDataKind : std::uint8_t { Json = 0, Raw = 1 };

struct ChannelData {
    ChannelDataKind kind = ChannelDataKind::Json;
    std::vector<std::uint8_t> bytes;
    std::uint64_t view_id = 0; // the web view the data waits for
};

// The next data id: 1 for the first message of the process, then one more each time,
// wrapping after 4294967295.
std::uint32_t next_channel_data_id() noexcept;

// Stores `data` under `id`, replacing (and releasing) an entry with the same id.
void channel_data_put(std::uint32_t id, ChannelData data);

// Removes and answers the entry under `id`, if any.
std::optional<ChannelData> channel_data_take(std::uint32_t id);

// Drops every entry stored for the web view `view_id`.
void channel_data_drop_view(std::uint64_t view_id);

// Entries held (for tests and diagnostics).
std::size_t channel_data_count();

} // namespace vexa
