// The HTTP sender over WinHTTP, the system's HTTP stack. https requests keep WinHTTP's
// certificate checks: no security flag is ever relaxed.
//
// Time-outs go on the request handle: under Wine a time-out set only on the session did not
// stop a request to a silent server, and closing a blocked request's handle from another
// thread does not cancel it. So the request itself must give up in time.
#include "sentry_client/http_sender.hpp"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>

namespace sentry_client {
namespace {

struct InternetHandleCloser {
    void operator()(HINTERNET handle) const noexcept { WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetHandleCloser>;

std::wstring widen(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
    if (length > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                            length);
    }
    return wide;
}

std::string narrow(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return out;
}

std::string system_error_text(const char* operation, DWORD code) {
    return std::string(operation) + " failed with error " + std::to_string(code);
}

std::optional<std::string> query_custom_header(HINTERNET request, const wchar_t* name) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_CUSTOM, name, WINHTTP_NO_OUTPUT_BUFFER, &size,
                        WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) {
        return std::nullopt;
    }
    std::wstring value(size / sizeof(wchar_t), L'\0');
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CUSTOM, name, value.data(), &size,
                             WINHTTP_NO_HEADER_INDEX)) {
        return std::nullopt;
    }
    value.resize(size / sizeof(wchar_t));
    return narrow(value);
}

class WinHttpSender final : public HttpSender {
public:
    std::expected<HttpResponse, std::string> send(const HttpRequest& request) noexcept override {
        try {
            return send_request(request);
        } catch (const std::exception& error) {
            return std::unexpected(std::string(error.what()));
        }
    }

private:
    std::expected<HttpResponse, std::string> send_request(const HttpRequest& request) {
        std::wstring user_agent = L"quorvane-sentry";
        for (const auto& [name, value] : request.headers) {
            if (name == "User-Agent") {
                user_agent = widen(value);
            }
        }
        InternetHandle session(WinHttpOpen(user_agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                           WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
        if (!session) {
            return std::unexpected(system_error_text("WinHttpOpen", GetLastError()));
        }
        std::wstring host = widen(request.host);
        if (host.size() > 2 && host.front() == L'[' && host.back() == L']') {
            host = host.substr(1, host.size() - 2);
        }
        InternetHandle connection(WinHttpConnect(session.get(), host.c_str(), request.port, 0));
        if (!connection) {
            return std::unexpected(system_error_text("WinHttpConnect", GetLastError()));
        }
        const std::wstring path = widen(request.path);
        InternetHandle handle(WinHttpOpenRequest(connection.get(), L"POST", path.c_str(), nullptr,
                                                 WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                 request.secure ? WINHTTP_FLAG_SECURE : 0));
        if (!handle) {
            return std::unexpected(system_error_text("WinHttpOpenRequest", GetLastError()));
        }
        const int timeout =
            static_cast<int>(std::clamp<long long>(request.timeout.count(), 1, 24LL * 3600 * 1000));
        if (!WinHttpSetTimeouts(handle.get(), timeout, timeout, timeout, timeout)) {
            return std::unexpected(system_error_text("WinHttpSetTimeouts", GetLastError()));
        }
        // The wait for the answer's first line has a time-out of its own, unbounded under
        // Wine unless set: without it a silent server holds the request for good.
        DWORD response_timeout = static_cast<DWORD>(timeout);
        if (!WinHttpSetOption(handle.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT,
                              &response_timeout, sizeof response_timeout)) {
            return std::unexpected(system_error_text("WinHttpSetOption", GetLastError()));
        }

        std::wstring headers;
        for (const auto& [name, value] : request.headers) {
            if (name == "User-Agent") {
                continue;
            }
            headers += widen(name) + L": " + widen(value) + L"\r\n";
        }
        const DWORD body_size = static_cast<DWORD>(request.body.size());
        if (!WinHttpSendRequest(handle.get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                                const_cast<char*>(request.body.data()), body_size, body_size, 0)) {
            return std::unexpected(system_error_text("WinHttpSendRequest", GetLastError()));
        }
        if (!WinHttpReceiveResponse(handle.get(), nullptr)) {
            return std::unexpected(system_error_text("WinHttpReceiveResponse", GetLastError()));
        }

        HttpResponse response;
        DWORD status = 0;
        DWORD status_size = sizeof status;
        if (!WinHttpQueryHeaders(
                handle.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size, WINHTTP_NO_HEADER_INDEX)) {
            return std::unexpected(system_error_text("WinHttpQueryHeaders", GetLastError()));
        }
        response.status = static_cast<int>(status);
        response.retry_after = query_custom_header(handle.get(), L"Retry-After");
        response.sentry_rate_limits = query_custom_header(handle.get(), L"X-Sentry-Rate-Limits");

        // Read (and forget) a short answer body so the exchange ends cleanly; the service's
        // answer is a small JSON object and nothing in it is needed.
        char buffer[1024];
        for (int rounds = 0; rounds < 64; ++rounds) {
            DWORD read = 0;
            if (!WinHttpReadData(handle.get(), buffer, sizeof buffer, &read) || read == 0) {
                break;
            }
        }
        return response;
    }
};

} // namespace

std::unique_ptr<HttpSender> make_platform_http_sender() {
    return std::make_unique<WinHttpSender>();
}

} // namespace sentry_client
