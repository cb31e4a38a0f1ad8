#pragma once
// Errors of the native side that the editor page shows: the backend-error records of one
// instance, the list of every one produced, and the page channel they are sent on.
//
// The only record produced is a strict main-thread violation (main_thread_checks.hpp), at
// most once per CLAP API for the instance's life. Records wait in the pending list, which is
// never emptied: every channel attached later gets the whole list first.
//
// [any-thread] The three parts have a mutex each, locked one at a time in the order report
// set, pending list, editor channel, never nested. The editor channel itself is used only on
// the main thread (the web view treats use from another thread as fatal): a violation found
// on another thread records its error there and posts the send to the run loop.
#include <cstddef>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "vartel_clavo_device_adapter/plugin/channel.hpp"
#include "vartel_utils/mutex.hpp"

namespace vartel::clavo_device_adapter {

inline constexpr char k_main_thread_violation_code[] = "clap.main_thread_violation";
inline constexpr char k_backend_error_type[] = "vartel.backend_error.v1";

struct BackendError {
    std::string code;
    std::string message;
    friend bool operator==(const BackendError&, const BackendError&) = default;
};

// The editor's channel and how much of the pending list its attachment already sent: a send
// posted from another thread for a record below `delivered` is skipped, so the page never gets
// one record twice on one channel.
struct BackendErrorChannel {
    std::optional<Channel> channel;
    std::size_t delivered = 0;
};

class BackendErrorState {
public:
    vartel::Mutex<std::vector<BackendError>> pending; // "backend error pending events"
    vartel::Mutex<BackendErrorChannel> channel;       // "backend error channel"
    vartel::Mutex<std::set<std::pair<std::string, std::string>>>
        reported; // "backend error report set"
};

// {"code": .., "message": .., "type": "vartel.backend_error.v1"}; keys in ascending order.
nlohmann::json backend_error_to_json(const BackendError& error);

// [main-thread] Stores a copy of `channel` as the editor channel (ending one stored before),
// then sends every pending record on it in order. Errors: "failed to lock backend error
// channel"; "failed to send pending backend error: " + the channel error (the records not yet
// sent stay in the pending list).
std::expected<void, std::string> attach_backend_error_channel(BackendErrorState& state,
                                                              Channel channel);

// [main-thread] Releases the stored channel (ending it); the pending list is kept.
void clear_backend_error_channel(BackendErrorState& state) noexcept;

// [main-thread] Sends one record on the stored channel, if any; a failed send is logged and
// the record stays pending. `position` is the record's place in the pending list (none when
// it could not be appended): a record the attachment already delivered is not sent again.
void send_backend_error_to_channel(BackendErrorState& state, const BackendError& error,
                                   std::optional<std::size_t> position) noexcept;

} // namespace vartel::clavo_device_adapter
