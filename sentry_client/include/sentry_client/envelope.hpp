#pragma once
// The envelope: the one request body the service accepts for events. A JSON header line, then
// per item a JSON item header line and the item's payload, each followed by a line break.

#include <string>
#include <string_view>

#include "sentry_client/dsn.hpp"
#include "sentry_client/event.hpp"

namespace sentry_client {

// One serialised envelope ready for the transport, with the data category its item counts
// against for rate limiting ("error" for events).
struct Envelope {
    std::string event_id; // 32 hexadecimal digits
    std::string category;
    std::string body;
};

// {"event_id":...,"dsn":...,"sent_at":...}\n{"type":"event","length":N,...}\n<payload>\n
Envelope build_event_envelope(const Json& event_payload, std::string_view event_id, const Dsn& dsn,
                              Clock::time_point sent_at);

} // namespace sentry_client
