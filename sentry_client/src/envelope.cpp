#include "sentry_client/envelope.hpp"

namespace sentry_client {

Envelope build_event_envelope(const Json& event_payload, std::string_view event_id, const Dsn& dsn,
                              Clock::time_point sent_at) {
    // The payload is written once and its byte length given in the item header, so a reader
    // never depends on line breaks inside it (compact JSON has none anyway).
    const std::string payload = event_payload.dump();
    Json header = Json::object();
    header["event_id"] = std::string(event_id);
    header["dsn"] = dsn.to_string();
    header["sent_at"] = format_timestamp(sent_at);
    Json item_header = Json::object();
    item_header["type"] = "event";
    item_header["length"] = payload.size();
    item_header["content_type"] = "application/json";

    Envelope envelope;
    envelope.event_id = std::string(event_id);
    envelope.category = "error";
    envelope.body = header.dump();
    envelope.body += '\n';
    envelope.body += item_header.dump();
    envelope.body += '\n';
    envelope.body += payload;
    envelope.body += '\n';
    return envelope;
}

} // namespace sentry_client
