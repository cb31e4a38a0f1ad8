/*
 * Holds the text rules for custom protocols and HTTP messages: rewriting a start URL for a
 * registered protocol name, checking a request, and building header text and reason phrases.
 * rewrite_start_url combines protocol_prefix with replace_all, and request_problem combines
 * is_token, is_acceptable_header_value and is_valid_uri. Two header rules exist side by side: a
 * request may carry UTF-8 bytes, while header_text passes only tab and printable ASCII. The
 * functions keep no state, so they can be called in any order.
 */
#include "text_rules.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace velm::webview2 {

namespace {

bool is_token_char(char c) noexcept {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    constexpr std::string_view k_marks = "!#$%&'*+-.^_`|~";
    return k_marks.find(c) != std::string_view::npos;
}

// all_of is true for an empty text, so emptiness needs its own test.
bool is_token(std::string_view text) noexcept {
    return !text.empty() && std::all_of(text.begin(), text.end(), is_token_char);
}

// What a request header may carry: tab, visible ASCII and bytes above 0x7F (UTF-8).
bool is_acceptable_header_value(std::string_view value) noexcept {
    return std::all_of(value.begin(), value.end(), [](char c) {
        // char may be signed; without the cast a UTF-8 byte such as 0xC3 would be negative and
        // fail the 0x20 test.
        const auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= 0x20 && byte != 0x7F);
    });
}

// Bytes outside ASCII are refused, so such characters have to arrive percent-encoded.
bool is_uri_char(char c) noexcept {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) {
        return false;
    }
    return c != '<' && c != '>' && c != '\\';
}

struct Reason {
    std::uint16_t status;
    std::string_view text;
};

constexpr std::array k_reasons{
    Reason{100, "Continue"},
    Reason{101, "Switching Protocols"},
    Reason{102, "Processing"},
    Reason{200, "OK"},
    Reason{201, "Created"},
    Reason{202, "Accepted"},
    Reason{203, "Non Authoritative Information"},
    Reason{204, "No Content"},
    Reason{205, "Reset Content"},
    Reason{206, "Partial Content"},
    Reason{207, "Multi-Status"},
    Reason{208, "Already Reported"},
    Reason{226, "IM Used"},
    Reason{300, "Multiple Choices"},
    Reason{301, "Moved Permanently"},
    Reason{302, "Found"},
    Reason{303, "See Other"},
    Reason{304, "Not Modified"},
    Reason{305, "Use Proxy"},
    Reason{307, "Temporary Redirect"},
    Reason{308, "Permanent Redirect"},
    Reason{400, "Bad Request"},
    Reason{401, "Unauthorized"},
    Reason{402, "Payment Required"},
    Reason{403, "Forbidden"},
    Reason{404, "Not Found"},
    Reason{405, "Method Not Allowed"},
    Reason{406, "Not Acceptable"},
    Reason{407, "Proxy Authentication Required"},
    Reason{408, "Request Timeout"},
    Reason{409, "Conflict"},
    Reason{410, "Gone"},
    Reason{411, "Length Required"},
    Reason{412, "Precondition Failed"},
    Reason{413, "Payload Too Large"},
    Reason{414, "URI Too Long"},
    Reason{415, "Unsupported Media Type"},
    Reason{416, "Range Not Satisfiable"},
    Reason{417, "Expectation Failed"},
    Reason{418, "I'm a teapot"},
    Reason{421, "Misdirected Request"},
    Reason{422, "Unprocessable Entity"},
    Reason{423, "Locked"},
    Reason{424, "Failed Dependency"},
    Reason{426, "Upgrade Required"},
    Reason{428, "Precondition Required"},
    Reason{429, "Too Many Requests"},
    Reason{431, "Request Header Fields Too Large"},
    Reason{451, "Unavailable For Legal Reasons"},
    Reason{500, "Internal Server Error"},
    Reason{501, "Not Implemented"},
    Reason{502, "Bad Gateway"},
    Reason{503, "Service Unavailable"},
    Reason{504, "Gateway Timeout"},
    Reason{505, "HTTP Version Not Supported"},
    Reason{506, "Variant Also Negotiates"},
    Reason{507, "Insufficient Storage"},
    Reason{508, "Loop Detected"},
    Reason{510, "Not Extended"},
    Reason{511, "Network Authentication Required"},
};

} // namespace

// Remainders come out lowest digit first, hence the reversal: 46 gives A (10), then 1, and ends as
// 1A. Zero would leave the loop with no digits, so it is answered apart.
std::string base36(std::uint64_t value) {
    constexpr std::string_view k_digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (value == 0) {
        return "0";
    }
    std::string digits;
    while (value != 0) {
        digits.push_back(k_digits[value % 36]);
        value /= 36;
    }
    std::reverse(digits.begin(), digits.end());
    return digits;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    // An empty pattern matches at start without moving it forward, so the loop below would never
    // end.
    if (from.empty()) {
        return std::string(text);
    }
    std::size_t start = 0;
    for (std::size_t at = text.find(from); at != std::string_view::npos;
         at = text.find(from, start)) {
        out.append(text.substr(start, at - start));
        out.append(to);
        // Goes on behind the match in the source, so inserted text is not searched again:
        // replacing aa by b in aaa gives ba.
        start = at + from.size();
    }
    out.append(text.substr(start));
    return out;
}

std::string protocol_prefix(std::string_view scheme, std::string_view name) {
    std::string prefix(scheme);
    prefix += "://";
    prefix += name;
    prefix += '.';
    return prefix;
}

std::string rewrite_start_url(std::string_view url,
                              const std::unordered_set<std::string>& protocol_names,
                              std::string_view scheme) {
    const std::size_t separator = url.find("://");
    if (separator == std::string_view::npos) {
        return std::string(url);
    }
    const std::string name(url.substr(0, separator));
    if (!protocol_names.contains(name)) {
        return std::string(url);
    }
    return replace_all(url, name + "://", protocol_prefix(scheme, name));
}

// Bytes above 0x7F fail whether char is signed or not: as negatives they lie below the space, as
// positives above the tilde.
bool is_sendable_header_value(std::string_view value) noexcept {
    return std::all_of(value.begin(), value.end(),
                       [](char c) { return c == '\t' || (c >= ' ' && c <= '~'); });
}

std::string header_text(const std::vector<Header>& headers) {
    std::string text;
    for (const auto& [name, value] : headers) {
        // A header that fails is left out without a report. A line break in a value fails too, so
        // a value cannot start a header line of its own.
        if (is_sendable_header_value(value)) {
            text += name;
            text += ": ";
            text += value;
            text += '\n';
        }
    }
    return text;
}

std::string_view reason_phrase(std::uint16_t status) noexcept {
    for (const Reason& reason : k_reasons) {
        if (reason.status == status) {
            return reason.text;
        }
    }
    // A status missing from the table, such as 299, reads OK as well, so the result is never
    // empty.
    return "OK";
}

bool is_valid_uri(std::string_view uri) noexcept {
    if (uri.empty() || !std::all_of(uri.begin(), uri.end(), is_uri_char)) {
        return false;
    }
    if (uri.front() == '/') {
        return true; // a path alone
    }
    const std::size_t separator = uri.find("://");
    // Position 0 is an empty scheme; refusing it here also keeps scheme.front() below valid.
    if (separator == std::string_view::npos || separator == 0) {
        return false;
    }
    const std::string_view scheme = uri.substr(0, separator);
    const bool scheme_ok = std::isalpha(static_cast<unsigned char>(scheme.front())) != 0 &&
                           std::all_of(scheme.begin(), scheme.end(), [](char c) {
                               return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
                                      c == '+' || c == '-' || c == '.';
                           });
    const std::string_view rest = uri.substr(separator + 3);
    const std::size_t authority_end = rest.find_first_of("/?#");
    return scheme_ok && authority_end != 0 && !rest.empty();
}

// Returns the first problem in the order method, headers, URI, and nullopt if there is none; later
// problems go unreported.
std::optional<std::string> request_problem(const ProtocolRequest& request) {
    if (!is_token(request.method)) {
        return "invalid HTTP method";
    }
    for (const auto& [name, value] : request.headers) {
        if (!is_token(name)) {
            return "invalid HTTP header name";
        }
        if (!is_acceptable_header_value(value)) {
            return "failed to parse header value";
        }
    }
    if (!is_valid_uri(request.uri)) {
        return "invalid uri character";
    }
    return std::nullopt;
}

} // namespace velm::webview2
