#pragma once
// The one HTTP operation the transport needs: POST a body, read status and two headers.
// The platform's implementation lives in a file of its own (WinHTTP on Windows).

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sentry_client {

struct HttpRequest {
    bool secure = true; // https with the system's certificate checks; false: plain http
    std::string host;
    std::uint16_t port = 443;
    std::string path; // request target, starting with "/"
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Bounds each phase of the request (resolve, connect, send, wait for the answer); a silent
    // server ends the request with an error after about this long.
    std::chrono::milliseconds timeout{5000};
};

struct HttpResponse {
    int status = 0;
    std::optional<std::string> retry_after;        // "Retry-After"
    std::optional<std::string> sentry_rate_limits; // "X-Sentry-Rate-Limits"
};

class HttpSender {
public:
    virtual ~HttpSender() = default;
    // [transport-thread] blocks for at most about the request's timeout per phase.
    // An error is a text for the log: the request did not get an answer.
    virtual std::expected<HttpResponse, std::string> send(const HttpRequest& request) noexcept = 0;
};

// The platform's sender: WinHTTP on Windows. Natively there is none and every send fails, so
// a native build never reports (the native build exists for tests).
std::unique_ptr<HttpSender> make_platform_http_sender();

} // namespace sentry_client
