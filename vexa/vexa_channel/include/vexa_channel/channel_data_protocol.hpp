#pragma once
// The "vexa-channel" protocol: the page fetches a parked channel message with
// GET /fetch and the header X-Channel-Data-Id. The page's origin differs from this endpoint's
// and the header is outside the CORS safelist, so the browser first sends a preflight OPTIONS,
// which is answered here too.
//
//   OPTIONS (any path)        200, the three CORS headers, no body
//   GET /fetch + a stored id  200, Content-Type and Access-Control-Allow-Origin, the bytes
//   anything else             404, no headers, no body
//
// [any-thread] The entry is taken from the store at most once.

#include "vexa_channel/protocol_records.hpp"

namespace vexa {

ProtocolResponse serve_channel_data(const ProtocolRequest& request);

} // namespace vexa
