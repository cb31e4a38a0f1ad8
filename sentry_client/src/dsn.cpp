/*
 * Splits a DSN from left to right into scheme, credentials, host, port, path and project id, and
 * builds the request path, the authentication header and the canonical text from those parts.
 * Parsing stops at the first part that breaks its rule and returns that error, so a caller gets
 * either a fully checked Dsn or none. The builders join the fields without escaping and rely on
 * the character checks made here.
 */
#include "sentry_client/dsn.hpp"

#include <charconv>

namespace sentry_client {
namespace {

bool is_alnum(char c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// True for empty text, so callers that need at least one character test for that separately.
bool all_of(std::string_view text, bool (*predicate)(char) noexcept) noexcept {
    for (char c : text) {
        if (!predicate(c)) {
            return false;
        }
    }
    return true;
}

bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}
bool is_host_char(char c) noexcept {
    return is_alnum(c) || c == '.' || c == '-';
}
bool is_ipv6_char(char c) noexcept {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}
// Bytes from 0x80 up fail whether char is signed or not: they are either negative or above 0x7f.
bool is_path_char(char c) noexcept {
    // Printable ASCII without the characters that would end or split a request target.
    return c > ' ' && c < 0x7f && c != '?' && c != '#' && c != '%' && c != '\\';
}

} // namespace

std::string_view to_string(DsnError error) noexcept {
    switch (error) {
    case DsnError::empty:
        return "empty DSN";
    case DsnError::bad_scheme:
        return "scheme must be http or https";
    case DsnError::missing_key:
        return "missing public key";
    case DsnError::bad_key:
        return "invalid public or secret key";
    case DsnError::bad_host:
        return "invalid host";
    case DsnError::bad_port:
        return "invalid port";
    case DsnError::bad_project_id:
        return "invalid project id";
    case DsnError::bad_path:
        return "invalid path";
    }
    return "invalid DSN";
}

std::expected<Dsn, DsnError> parse_dsn(std::string_view text) {
    if (text.empty()) {
        return std::unexpected(DsnError::empty);
    }
    Dsn dsn;
    const auto scheme_end = text.find("://");
    if (scheme_end == std::string_view::npos) {
        return std::unexpected(DsnError::bad_scheme);
    }
    dsn.scheme = std::string(text.substr(0, scheme_end));
    // The comparison is case-sensitive, so "HTTPS" is refused.
    if (dsn.scheme != "http" && dsn.scheme != "https") {
        return std::unexpected(DsnError::bad_scheme);
    }
    std::string_view rest = text.substr(scheme_end + 3);

    const auto at = rest.find('@');
    // The "@" must come before the first slash; one that appears later belongs to the path and
    // does not mark a key.
    const auto first_slash = rest.find('/');
    if (at == std::string_view::npos ||
        (first_slash != std::string_view::npos && at > first_slash)) {
        return std::unexpected(DsnError::missing_key);
    }
    std::string_view credentials = rest.substr(0, at);
    rest = rest.substr(at + 1);
    const auto colon = credentials.find(':');
    // Without a colon the position is npos and substr takes the whole text as the key.
    std::string_view key = credentials.substr(0, colon);
    std::string_view secret =
        colon == std::string_view::npos ? std::string_view{} : credentials.substr(colon + 1);
    if (key.empty()) {
        return std::unexpected(DsnError::missing_key);
    }
    // An empty secret passes, so "key:" gives the same result as "key".
    if (!all_of(key, is_alnum) || !all_of(secret, is_alnum)) {
        return std::unexpected(DsnError::bad_key);
    }
    dsn.public_key = std::string(key);
    dsn.secret_key = std::string(secret);

    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) {
        return std::unexpected(DsnError::bad_project_id);
    }
    std::string_view authority = rest.substr(0, slash);
    std::string_view path_and_project = rest.substr(slash);

    std::string_view host;
    std::string_view port_text;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        // A closing bracket at position 1 means "[]", an address with nothing in it.
        if (close == std::string_view::npos || close == 1 ||
            !all_of(authority.substr(1, close - 1), is_ipv6_char)) {
            return std::unexpected(DsnError::bad_host);
        }
        // The brackets stay part of the host, which keeps the colons inside them apart from the
        // port's colon when the DSN is written back.
        host = authority.substr(0, close + 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                return std::unexpected(DsnError::bad_host);
            }
            port_text = after.substr(1);
            // A colon with nothing after it is an error, so an empty port_text further down can
            // only mean that no port was given.
            if (port_text.empty()) {
                return std::unexpected(DsnError::bad_port);
            }
        }
    } else {
        const auto port_colon = authority.find(':');
        host = authority.substr(0, port_colon);
        if (port_colon != std::string_view::npos) {
            port_text = authority.substr(port_colon + 1);
            if (port_text.empty()) {
                return std::unexpected(DsnError::bad_port);
            }
        }
        if (host.empty() || !all_of(host, is_host_char)) {
            return std::unexpected(DsnError::bad_host);
        }
    }
    dsn.host = std::string(host);
    if (port_text.empty()) {
        dsn.port = dsn.is_secure() ? 443 : 80;
    } else {
        unsigned value = 0;
        const auto [end, error] =
            std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
        // The end check refuses trailing text: "80a" parses as 80 but stops at the "a". Numbers
        // too large for unsigned set the error, and 0 and 65536 fail the range test.
        if (error != std::errc{} || end != port_text.data() + port_text.size() || value == 0 ||
            value > 65535) {
            return std::unexpected(DsnError::bad_port);
        }
        dsn.port = static_cast<std::uint16_t>(value);
    }

    // Everything after the last slash is the project id; what lies before it is the path.
    while (path_and_project.size() > 1 && path_and_project.back() == '/') {
        path_and_project.remove_suffix(1);
    }
    const auto last_slash = path_and_project.rfind('/');
    std::string_view project = path_and_project.substr(last_slash + 1);
    // The text starts with a slash, so rfind finds one. For "/42" it is at position 0 and the path
    // is empty.
    std::string_view path = path_and_project.substr(0, last_slash);
    if (project.empty() || !all_of(project, is_digit)) {
        return std::unexpected(DsnError::bad_project_id);
    }
    if (!all_of(path, is_path_char)) {
        return std::unexpected(DsnError::bad_path);
    }
    dsn.path = std::string(path);
    dsn.project_id = std::string(project);
    return dsn;
}

// The path is empty or starts with a slash, so the result starts with one too: "/x" and "42" give
// "/x/api/42/envelope/".
std::string Dsn::envelope_path() const {
    return path + "/api/" + project_id + "/envelope/";
}

std::string Dsn::auth_header(std::string_view client_name) const {
    std::string value = "Sentry sentry_version=7, sentry_client=";
    value += client_name;
    value += ", sentry_key=";
    value += public_key;
    // Left out when empty, so that the header carries no field without a value.
    if (!secret_key.empty()) {
        value += ", sentry_secret=";
        value += secret_key;
    }
    return value;
}

std::string Dsn::to_string() const {
    std::string text = scheme + "://" + public_key;
    if (!secret_key.empty()) {
        text += ":" + secret_key;
    }
    text += "@" + host;
    // The port is written only when it differs from the scheme's default: 443 is left out for
    // https but written for http. Parsing the result gives the same port again.
    const std::uint16_t default_port = is_secure() ? 443 : 80;
    if (port != default_port) {
        // Two appends: g++ 12 warns falsely (-Wrestrict) on a one-letter literal + a temporary.
        text += ':';
        text += std::to_string(port);
    }
    text += path + "/" + project_id;
    return text;
}

} // namespace sentry_client
