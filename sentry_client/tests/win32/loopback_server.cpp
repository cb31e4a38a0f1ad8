/*
 * Runs one thread that accepts a connection, reads one request, records it, and then either sends
 * the next queued response or stays silent until the client hangs up. The constructor binds the
 * socket and starts the thread; the destructor stops and joins it. The test and the server thread
 * share the requests, responses and abandoned count under mutex_, and changed_ wakes the waiting
 * test. Accepting and reading go through readable first, so the thread never blocks there for long
 * and notices stop_.
 */
#include "loopback_server.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>

namespace sentry_client::testing {
namespace {

struct WinsockSession {
    WinsockSession() {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
            throw std::runtime_error("WSAStartup failed");
        }
    }
    ~WinsockSession() { WSACleanup(); }
};

// Waits up to 50 ms for the socket to become readable, so the loop can see the stop flag.
bool readable(SOCKET socket) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socket, &set);
    timeval wait{0, 50'000};
    // A time-out gives 0 and an error a negative value; both read as not readable. A connection
    // closed by the peer does count as readable, and recv then returns 0.
    return select(0, &set, nullptr, nullptr, &wait) > 0;
}

std::size_t content_length(const std::string& head) {
    std::string lower;
    for (char c : head) {
        // The cast matters because tolower is undefined for negative char values. Lowering keeps
        // the length, so a position found in lower is valid in head too.
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    // The leading line break ties the match to the start of a header line. The searched text is 17
    // characters long, and stoul skips the space after the colon and stops at the line end.
    const auto at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) {
        return 0;
    }
    return std::stoul(head.substr(at + 17));
}

} // namespace

LoopbackServer::LoopbackServer() {
    // Initialised once, by the first server, and cleaned up at process exit, so later servers
    // share the session.
    static WinsockSession winsock;
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET) {
        throw std::runtime_error("socket failed");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname below reads back which one it was.
    address.sin_port = 0;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 8) != 0) {
        closesocket(listener);
        throw std::runtime_error("bind or listen failed");
    }
    int length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    listener_ = static_cast<std::uintptr_t>(listener);
    // Started last, because run reads listener_ at once.
    thread_ = std::thread([this] { run(); });
}

LoopbackServer::~LoopbackServer() {
    // The order matters: the flag ends the loops, join waits for the thread, and only then may the
    // socket it was using be closed.
    stop_ = true;
    thread_.join();
    closesocket(static_cast<SOCKET>(listener_));
}

void LoopbackServer::push_response(std::string raw_response) {
    std::lock_guard lock(mutex_);
    responses_.push_back(std::move(raw_response));
}

std::vector<ReceivedRequest> LoopbackServer::requests() {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool LoopbackServer::wait_for_abandoned(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return abandoned_ >= count; });
}

bool LoopbackServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void LoopbackServer::run() {
    const SOCKET listener = static_cast<SOCKET>(listener_);
    while (!stop_) {
        if (!readable(listener)) {
            continue;
        }
        SOCKET client = accept(listener, nullptr, nullptr);
        if (client == INVALID_SOCKET) {
            continue;
        }
        // One request per connection: read the head, then the body its length announces.
        std::string data;
        std::size_t head_end = std::string::npos;
        std::size_t wanted = 0;
        bool complete = false;
        while (!stop_ && !complete) {
            if (!readable(client)) {
                continue;
            }
            char buffer[4096];
            const int got = recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) {
                // The client closed or failed before the request was complete. Nothing is
                // recorded, and the silent loop below meets the closed connection.
                break;
            }
            data.append(buffer, static_cast<std::size_t>(got));
            if (head_end == std::string::npos) {
                // Searches everything received so far, so an empty line split across two reads is
                // still found.
                head_end = data.find("\r\n\r\n");
                if (head_end != std::string::npos) {
                    // With head_end at 96 the head is 100 bytes long, and a Content-Length of 5
                    // makes wanted 105.
                    wanted = head_end + 4 + content_length(data.substr(0, head_end + 4));
                }
            }
            complete = head_end != std::string::npos && data.size() >= wanted;
        }
        std::optional<std::string> response;
        if (complete) {
            // Recording comes before answering, so a client that has its answer can rely on
            // finding its request in requests().
            std::lock_guard lock(mutex_);
            requests_.push_back(
                ReceivedRequest{data.substr(0, head_end + 4), data.substr(head_end + 4)});
            if (!responses_.empty()) {
                response = std::move(responses_.front());
                responses_.pop_front();
            }
            changed_.notify_all();
        }
        if (response) {
            send(client, response->data(), static_cast<int>(response->size()), 0);
            shutdown(client, SD_SEND);
        } else {
            // Silent: hold the connection without answering until the client gives up.
            char sink[256];
            while (!stop_) {
                // Bytes that still arrive are thrown away; only a close or an error counts as the
                // client giving up.
                if (readable(client) && recv(client, sink, sizeof sink, 0) <= 0) {
                    std::lock_guard lock(mutex_);
                    ++abandoned_;
                    changed_.notify_all();
                    break;
                }
            }
        }
        closesocket(client);
    }
}

} // namespace sentry_client::testing
