#pragma once
// The shell's protocol records and the bridge's carry the same fields.

#include "velm_webview2/protocol.hpp"
#include "vexa_channel/protocol_records.hpp"

namespace vexa {

inline ProtocolRequest from_shell(velm::webview2::ProtocolRequest request) {
    return ProtocolRequest{std::move(request.method), std::move(request.uri),
                           std::move(request.headers), std::move(request.body)};
}

inline velm::webview2::ProtocolResponse to_shell(ProtocolResponse response) {
    return velm::webview2::ProtocolResponse{response.status, std::move(response.headers),
                                            std::move(response.body)};
}

} // namespace vexa
