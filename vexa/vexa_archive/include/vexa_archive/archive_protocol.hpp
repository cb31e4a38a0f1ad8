#pragma once
// The editor's archive served as a custom protocol: the URL path names an entry, which is
// inflated and answered with a content type from its extension.
//
//   OPTIONS (any path)               200, the three CORS headers, no body; the archive untouched
//   "" or "/"                        index.html
//   "/assets/x.js", "//assets/x.js"  the stored name "assets/x.js", else "assets\x.js"
//   not in the archive               404 "Not Found"
//   broken entry, unusable lock      500 "Internal Server Error: ..."
//
// No percent-decoding and no '.' or '..' handling: a name is looked up, never opened as a
// path. Every failure is answered; a failed read leaves the archive usable.
//
// [any-thread] Requests are answered one at a time under the archive's lock.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>

#include "vartel_utils/mutex.hpp"
#include "vexa_archive/zip_archive.hpp"
#include "vexa_channel/protocol_records.hpp"

namespace vexa {

// Stored name -> index in the central directory; a later entry of the same name wins.
using ZipEntryMap = std::unordered_map<std::string, std::size_t>;

struct ArchiveProtocolState {
    ZipEntryMap entries;
    std::shared_ptr<vartel::Mutex<ZipArchive>> archive;
};

// Opens the archive over `bytes` (which must outlive the state) and maps its entries. The
// error is the archive reader's message.
std::expected<std::shared_ptr<const ArchiveProtocolState>, std::string>
open_archive_protocol(std::span<const std::uint8_t> bytes);

// The entry name a request path stands for.
std::string archive_entry_name(std::string_view uri);

ProtocolResponse serve_zip_entry(const ArchiveProtocolState& state, const ProtocolRequest& request);

} // namespace vexa
