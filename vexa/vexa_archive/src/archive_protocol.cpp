/*
 * Answers requests from a ZIP archive held in memory. Opening builds a name-to-index map once and
 * then moves the archive behind a mutex. Serving turns the URL path into an entry name, takes the
 * lock, looks the name up, and has the archive locate and inflate the entry into the response
 * body. The map is not changed after opening; the lock guards the archive.
 */
#include "vexa_archive/archive_protocol.hpp"

#include <algorithm>

#include "vexa_archive/content_type.hpp"

namespace vexa {
namespace {

std::vector<Header> cors_headers() {
    return {{"Access-Control-Allow-Origin", "*"},
            {"Access-Control-Allow-Methods", "GET, POST, OPTIONS"},
            {"Access-Control-Allow-Headers", "*"}};
}

ProtocolResponse text_response(std::uint16_t status, std::string_view text) {
    return ProtocolResponse{status,
                            {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", "*"}},
                            std::vector<std::uint8_t>(text.begin(), text.end())};
}

ProtocolResponse not_found() {
    return text_response(404, "Not Found");
}

ProtocolResponse server_error(std::string_view text) {
    return text_response(500, std::string("Internal Server Error: ") + std::string(text));
}

} // namespace

std::expected<std::shared_ptr<const ArchiveProtocolState>, std::string>
open_archive_protocol(std::span<const std::uint8_t> bytes) {
    auto archive = ZipArchive::open(bytes);
    if (!archive) {
        return std::unexpected(archive.error().message);
    }
    auto state = std::make_shared<ArchiveProtocolState>();
    for (std::size_t i = 0; i < archive->entries().size(); ++i) {
        // The map keeps its own copies of the names and plain indices, so it stays valid when the
        // archive is moved below. That move must follow this loop, which still reads the archive.
        state->entries.insert_or_assign(archive->entries()[i].name, i);
    }
    state->archive = std::make_shared<vartel::Mutex<ZipArchive>>(std::move(*archive));
    return state;
}

std::string archive_entry_name(std::string_view uri) {
    std::string_view path = uri_path(uri);
    if (path.empty() || path == "/") {
        return "index.html";
    }
    // A path of "//" is not caught by the test above and ends up as the empty name.
    while (path.starts_with('/')) {
        path.remove_prefix(1);
    }
    return std::string(path);
}

ProtocolResponse serve_zip_entry(const ArchiveProtocolState& state,
                                 const ProtocolRequest& request) {
    if (request.method == "OPTIONS") {
        return ProtocolResponse{200, cors_headers(), {}};
    }
    const std::string name = archive_entry_name(request.uri);

    // Held until the function returns, so locating and inflating the entry both happen under the
    // lock.
    auto archive = state.archive->lock();
    if (!archive) {
        return server_error("Failed to lock ZIP archive");
    }
    // The exact name wins; backslashes are tried only when it is missing.
    auto found = state.entries.find(name);
    if (found == state.entries.end()) {
        std::string stored = name;
        std::replace(stored.begin(), stored.end(), '/', '\\');
        found = state.entries.find(stored);
    }
    if (found == state.entries.end()) {
        return not_found();
    }
    auto entry = (*archive)->entry(found->second);
    if (!entry) {
        return entry.error().kind == ZipError::Kind::NotFound ? not_found()
                                                              : server_error(entry.error().message);
    }
    std::vector<std::uint8_t> body;
    if (!ZipArchive::read(*entry, body)) {
        return server_error("Failed to read ZIP file");
    }
    // The type comes from the requested name, not the stored one, because extensions are looked
    // for after the last '/'. For "a.b\readme" that would find "b\readme", while "a.b/readme"
    // correctly has none.
    std::vector<Header> headers{{"Content-Type", std::string(content_type_for(name))}};
    for (auto& header : cors_headers()) {
        headers.push_back(std::move(header));
    }
    return ProtocolResponse{200, std::move(headers), std::move(body)};
}

} // namespace vexa
