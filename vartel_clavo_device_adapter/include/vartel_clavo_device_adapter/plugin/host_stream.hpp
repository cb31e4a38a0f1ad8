#pragma once
// The host's byte streams of state save and load.
//
// [any-thread] Used on the thread the host called on.
#include <expected>
#include <string>
#include <string_view>

#include "clap_abi/stream.hpp"

namespace vartel::clavo_device_adapter {

// Reads until the stream reports its end. Fails for a missing stream, a read error (a
// negative answer) or an answer larger than the space offered.
std::expected<std::string, std::string> read_host_stream(const clap::clap_istream* stream);

// Writes everything: a positive short write is continued with the rest. An answer of 0 (the
// stream takes nothing) or below is a write error, and so is an answer larger than offered,
// so that a stream that never takes anything cannot keep the save going for ever.
std::expected<void, std::string> write_host_stream(const clap::clap_ostream* stream,
                                                   std::string_view bytes);

} // namespace vartel::clavo_device_adapter
