/*
 * Carries JSON frames between the fake runtime and the relay over a blocking socket. connect
 * checks the address and returns an object that owns the open socket; start then hands the
 * callbacks to a reader thread, which loops until stop, a broken stream or an oversized frame ends
 * it. Sending happens on the caller's thread. Both directions watch stopping_: once stop sets it,
 * sends fail and the reader leaves its loop.
 */
#include "platform/win32/relay_connection.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdint>
#include <string>
#include <vector>

namespace webview2_fake {

namespace {

constexpr std::uint32_t max_frame_bytes = 256u * 1024u * 1024u;

// Winsock stays started for the process once a connection was made: back-ends come and go
// with views, and WSACleanup under a live socket of another view would break it.
bool start_winsock() {
    // The static runs the lambda once even when several threads connect together; later calls
    // return that first result.
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

std::string socket_error_text(const char* what) {
    return std::string(what) + " failed with Winsock error " + std::to_string(WSAGetLastError());
}

// Receives exactly `size` bytes; false at the end of the stream or on an error.
bool receive_all(SOCKET socket, char* data, std::size_t size) {
    while (size > 0) {
        const int chunk = size > 1u << 20 ? 1 << 20 : static_cast<int>(size);
        const int got = recv(socket, data, chunk, 0);
        if (got <= 0) {
            return false;
        }
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

std::expected<std::unique_ptr<RelayConnection>, std::string>
RelayConnection::connect(std::string_view address) {
    const auto colon = address.rfind(':');
    if (colon == std::string_view::npos) {
        return std::unexpected("the relay address \"" + std::string(address) +
                               "\" is not host:port");
    }
    if (!start_winsock()) {
        return std::unexpected(socket_error_text("WSAStartup"));
    }
    const std::string host(address.substr(0, colon));
    const std::string port(address.substr(colon + 1));
    sockaddr_in target{};
    target.sin_family = AF_INET;
    char* end = nullptr;
    const unsigned long port_number = std::strtoul(port.c_str(), &end, 10);
    // A port such as 80x stops strtoul at the x and is refused, and inet_pton accepts dotted
    // numbers only, so a host name like localhost fails too.
    if (port.empty() || *end != '\0' || port_number == 0 || port_number > 65535 ||
        inet_pton(AF_INET, host.c_str(), &target.sin_addr) != 1) {
        return std::unexpected("the relay address \"" + std::string(address) +
                               "\" is not a numeric IPv4 host:port");
    }
    target.sin_port = htons(static_cast<u_short>(port_number));

    SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET) {
        return std::unexpected(socket_error_text("socket"));
    }
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        // The text is built before closesocket, which could replace the error that WSAGetLastError
        // reports.
        std::string error = socket_error_text("connect");
        closesocket(socket);
        return std::unexpected(error);
    }
    // Frames are small and answered at once: no waiting for more bytes.
    const BOOL no_delay = TRUE;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&no_delay),
               sizeof no_delay);
    return std::unique_ptr<RelayConnection>(new RelayConnection(socket));
}

RelayConnection::RelayConnection(std::uintptr_t socket) noexcept
    : socket_(socket) {}

RelayConnection::~RelayConnection() {
    stop();
    closesocket(static_cast<SOCKET>(socket_));
}

void RelayConnection::start(Callbacks callbacks) {
    // Stored before the thread exists, so the reader sees them without a lock.
    callbacks_ = std::move(callbacks);
    reader_ = std::thread([this] { read_loop(); });
}

bool RelayConnection::send(const nlohmann::json& frame) {
    if (stopping_.load()) {
        return false;
    }
    // Invalid UTF-8 becomes the replacement character; the default handler would throw.
    const std::string body = frame.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string bytes(4, '\0');
    const auto size = static_cast<std::uint32_t>(body.size());
    // Lowest byte first: a body of 300 bytes, 0x12C, gets the prefix 2C 01 00 00.
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    }
    bytes += body;
    // Held across the whole loop, since a partial ::send would otherwise let another thread's
    // bytes into the middle of this frame.
    const std::lock_guard lock(send_mutex_);
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const int chunk = left > 1u << 20 ? 1 << 20 : static_cast<int>(left);
        const int sent = ::send(static_cast<SOCKET>(socket_), data, chunk, 0);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        left -= static_cast<std::size_t>(sent);
    }
    return true;
}

void RelayConnection::stop() {
    // Only the first call does the work, so the destructor may follow an explicit stop. The socket
    // is closed after the join, because the reader still uses its handle.
    if (stopping_.exchange(true)) {
        return;
    }
    // Wakes the reader out of recv or select.
    shutdown(static_cast<SOCKET>(socket_), SD_BOTH);
    if (reader_.joinable()) {
        reader_.join();
    }
}

void RelayConnection::read_loop() {
    const auto socket = static_cast<SOCKET>(socket_);
    std::vector<char> body;
    while (!stopping_.load()) {
        // With want_idle false the thread blocks in recv; otherwise select waits at most 2 * 1000
        // microseconds, and a timeout leads to on_idle and a fresh look at both conditions.
        if (callbacks_.want_idle && callbacks_.want_idle()) {
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(socket, &readable);
            timeval timeout{0, static_cast<long>(idle_interval_ms * 1000)};
            const int ready = select(0, &readable, nullptr, nullptr, &timeout);
            if (ready == 0) {
                callbacks_.on_idle();
                continue;
            }
            if (ready < 0) {
                break;
            }
        }
        unsigned char head[4];
        if (!receive_all(socket, reinterpret_cast<char*>(head), sizeof head)) {
            break;
        }
        const std::uint32_t size = head[0] | (head[1] << 8) | (head[2] << 16) |
                                   (static_cast<std::uint32_t>(head[3]) << 24);
        // Checked before the resize, so a length prefix cannot ask for more than 256 MiB. The
        // unread body would be taken for the next header, so the loop ends here.
        if (size > max_frame_bytes) {
            break;
        }
        body.resize(size);
        if (!receive_all(socket, body.data(), size)) {
            break;
        }
        // Parsing without exceptions yields a discarded value for bad JSON; that is no object, so
        // the frame is skipped and reading goes on at the next header.
        auto frame = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
        if (frame.is_object() && callbacks_.on_frame) {
            callbacks_.on_frame(std::move(frame));
        }
    }
    // A loop ended by stop reports nothing.
    if (!stopping_.load() && callbacks_.on_closed) {
        callbacks_.on_closed();
    }
}

} // namespace webview2_fake
