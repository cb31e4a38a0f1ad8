#pragma once
// A crash-report endpoint as the service writes it:
//   scheme "://" public_key [":" secret_key] "@" host [":" port] [path] "/" project_id
//
// Parsing is strict because every part ends up in a request line or an HTTP header: a DSN whose
// key, host or project id carries anything outside its plain alphabet is refused rather than
// passed on.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace sentry_client {

enum class DsnError : std::uint8_t {
    empty,
    bad_scheme,     // neither "http" nor "https"
    missing_key,    // no "key@" before the host
    bad_key,        // key or secret with characters other than letters and digits
    bad_host,       // empty host or characters outside a host name / bracketed address
    bad_port,       // not a number in 1..65535
    bad_project_id, // missing or not all digits
    bad_path,       // query, fragment, space or control character in the path
};

std::string_view to_string(DsnError error) noexcept;

struct Dsn {
    std::string scheme;     // "http" or "https"
    std::string public_key; // the client key
    std::string secret_key; // legacy, usually empty
    std::string host;       // host name or bracketed IPv6 address
    std::uint16_t port = 0; // explicit port, or the scheme's default
    std::string path;       // path before the project id, without the trailing slash ("" or "/x")
    std::string project_id;

    [[nodiscard]] bool is_secure() const noexcept { return scheme == "https"; }
    // "/<path>/api/<project_id>/envelope/"
    [[nodiscard]] std::string envelope_path() const;
    // The value of the X-Sentry-Auth header for the given client name ("name/version").
    [[nodiscard]] std::string auth_header(std::string_view client_name) const;
    // The DSN written back in its canonical form (as carried in envelope headers).
    [[nodiscard]] std::string to_string() const;
};

std::expected<Dsn, DsnError> parse_dsn(std::string_view text);

} // namespace sentry_client
