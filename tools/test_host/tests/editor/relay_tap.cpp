// The tap between the stand-in runtime and the browser relay.
#include "relay_tap.hpp"

#include <ws2tcpip.h>

#include <windows.h>

#include <algorithm>

namespace quorvane::test_host::e2e {
namespace {

constexpr wchar_t k_relay_variable[] = L"QUORVANE_BROWSER_RELAY";

std::optional<std::string> environment(const wchar_t* name) {
    wchar_t value[256];
    const DWORD size = GetEnvironmentVariableW(name, value, 256);
    // Zero means unset or empty. For a value that does not fit, the call returns the size it
    // needs, terminator included, so the longest value accepted here has 255 characters.
    if (size == 0 || size >= 256) {
        return std::nullopt;
    }
    return std::string(value, value + size);
}

bool send_all(SOCKET socket, const char* data, std::size_t size) {
    while (size > 0) {
        const int sent = ::send(socket, data, static_cast<int>(size), 0);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool receive_all(SOCKET socket, char* data, std::size_t size) {
    while (size > 0) {
        const int got = ::recv(socket, data, static_cast<int>(size), 0);
        // 0 is an orderly close and a negative value an error; either way a frame cut off midway
        // counts as failed.
        if (got <= 0) {
            return false;
        }
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

std::optional<std::string> receive_frame(SOCKET socket) {
    unsigned char head[4];
    if (!receive_all(socket, reinterpret_cast<char*>(head), 4)) {
        return std::nullopt;
    }
    // Bytes 2C 01 00 00 give 44 + (1 << 8) = 300. The top byte is made unsigned first, since 128
    // or more shifted left by 24 does not fit an int.
    const std::uint32_t size =
        head[0] | (head[1] << 8) | (head[2] << 16) | (static_cast<std::uint32_t>(head[3]) << 24);
    std::string body(size, '\0');
    if (!receive_all(socket, body.data(), size)) {
        return std::nullopt;
    }
    return body;
}

std::string frame(const std::string& body) {
    const auto size = static_cast<std::uint32_t>(body.size());
    // The inverse of receive_frame: a body of 300 bytes gets the head 2C 01 00 00. The result is
    // four bytes longer than the body, hence the + 4 where callers pass the length to send_all.
    std::string out{static_cast<char>(size & 0xff), static_cast<char>((size >> 8) & 0xff),
                    static_cast<char>((size >> 16) & 0xff), static_cast<char>(size >> 24)};
    return out + body;
}

SOCKET connect_to(const std::string& address) {
    const auto colon = address.rfind(':');
    if (colon == std::string::npos) {
        return INVALID_SOCKET;
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<u_short>(std::stoi(address.substr(colon + 1))));
    // Takes a dotted IPv4 address only; a host name ends here, as nothing resolves it.
    if (inet_pton(AF_INET, address.substr(0, colon).c_str(), &target.sin_addr) != 1) {
        return INVALID_SOCKET;
    }
    SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET) {
        return socket;
    }
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        closesocket(socket);
        return INVALID_SOCKET;
    }
    return socket;
}

// next_call_ must start at this same value: forward() tells the tap's answers from the runtime's
// by this bound. It stays below 2^53, up to which a double holds integers exactly.
constexpr std::uint64_t k_first_own_call = 1ull << 52; // far above the runtime's own calls

// Gathers six bits per character and emits a byte once eight are there. "TQ==": T is 19 and Q is
// 16, so bits = 19 * 64 + 16 = 1232 with count 12; 1232 >> 4 = 77, the letter M. The four bits
// left over are dropped, and padding or line breaks are skipped.
std::string base64_decoded(const std::string& text) {
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (const char c : text) {
        int value = -1;
        if (c >= 'A' && c <= 'Z') {
            value = c - 'A';
        } else if (c >= 'a' && c <= 'z') {
            value = c - 'a' + 26;
        } else if (c >= '0' && c <= '9') {
            value = c - '0' + 52;
        } else if (c == '+') {
            value = 62;
        } else if (c == '/') {
            value = 63;
        } else {
            continue;
        }
        bits = (bits << 6) | static_cast<unsigned>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xff));
        }
    }
    return out;
}

// A JSON value sent as JSON text (the text itself when it is no JSON).
nlohmann::json decoded(const nlohmann::json& text) {
    if (!text.is_string()) {
        return text;
    }
    // The last argument makes bad JSON come back as a discarded value instead of an exception,
    // which on a forwarding thread would end the process.
    auto value = nlohmann::json::parse(text.get<std::string>(), nullptr, false);
    return value.is_discarded() ? text : value;
}

void no_delay(SOCKET socket) {
    BOOL on = TRUE;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

} // namespace

// Shared by links_, both forwarding threads and a running ask(), so it outlives its removal from
// links_. The tap's mutex_ guards messages and running.
struct RelayTap::Link {
    SOCKET page_side = INVALID_SOCKET;  // the stand-in runtime
    SOCKET relay_side = INVALID_SOCKET; // the real relay
    std::mutex relay_send;              // the runtime's frames and the tap's own interleave
    std::vector<nlohmann::json> messages;
    std::thread forwarders[2];
    int running = 2; // directions still forwarding; the last to end closes both sockets
};

std::expected<std::unique_ptr<RelayTap>, std::string> RelayTap::start() {
    // Read before the variable is overwritten below; afterwards it would name the tap itself.
    const auto upstream = environment(k_relay_variable);
    if (!upstream) {
        return std::unexpected("not running under the browser relay (QUORVANE_BROWSER_RELAY)");
    }
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        return std::unexpected("WSAStartup failed");
    }
    SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof local;
    // local has port 0, so bind picks a free port and getsockname writes it back into local for
    // the address published below.
    if (listener == INVALID_SOCKET ||
        bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        listen(listener, 8) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        return std::unexpected("cannot listen on loopback");
    }
    const std::wstring own = L"127.0.0.1:" + std::to_wstring(ntohs(local.sin_port));
    SetEnvironmentVariableW(k_relay_variable, own.c_str());
    return std::unique_ptr<RelayTap>(new RelayTap(listener, *upstream));
}

RelayTap::RelayTap(SOCKET listener, std::string upstream)
    : listener_(listener)
    , upstream_(std::move(upstream)) {
    // Started in the body, not the initialiser list: the thread uses mutex_ and links_, which are
    // declared after acceptor_ and would not be constructed yet.
    acceptor_ = std::thread([this] { accept_loop(); });
}

RelayTap::~RelayTap() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so a connection accepted at this moment is either in links_ and shut
        // down here, or sees stopping_ in accept_loop and is closed there.
        stopping_ = true;
        for (const auto& link : links_) {
            shutdown(link->page_side, SD_BOTH);
            shutdown(link->relay_side, SD_BOTH);
        }
    }
    // Makes the blocked accept fail, which is what ends accept_loop.
    closesocket(listener_);
    acceptor_.join();
    // No thread adds links now; each closes its sockets as it ends.
    for (const auto& link : links_) {
        // Joined without holding mutex_, since each forwarder needs it to finish.
        for (auto& forwarder : link->forwarders) {
            if (forwarder.joinable()) {
                forwarder.join();
            }
        }
    }
    SetEnvironmentVariableW(k_relay_variable,
                            std::wstring(upstream_.begin(), upstream_.end()).c_str());
}

void RelayTap::accept_loop() {
    for (;;) {
        SOCKET page_side = accept(listener_, nullptr, nullptr);
        if (page_side == INVALID_SOCKET) {
            return;
        }
        auto link = std::make_shared<Link>();
        link->page_side = page_side;
        // Connects before taking mutex_, so a slow relay does not hold up the other threads. On
        // failure relay_side is INVALID_SOCKET: receiving from it fails at once, and that
        // direction then shuts the page side down.
        link->relay_side = connect_to(upstream_);
        no_delay(page_side);
        no_delay(link->relay_side);
        std::lock_guard lock(mutex_);
        if (stopping_) {
            closesocket(page_side);
            closesocket(link->relay_side);
            return;
        }
        // Pages closed by now leave nothing behind: their threads have ended or are ending,
        // and their locks may hold system objects of their own.
        std::erase_if(links_, [](const std::shared_ptr<Link>& old) {
            // Joining under mutex_ cannot deadlock: running reaches 0 under that lock, and a
            // forwarder does not take it again afterwards.
            if (old->running != 0) {
                return false;
            }
            for (auto& forwarder : old->forwarders) {
                forwarder.join();
            }
            return true;
        });
        // The newest page is the last element, where ask() and page_messages() look. It stays
        // there after closing until another page connects.
        links_.push_back(link);
        ++pages_;
        link->forwarders[0] = std::thread([this, link] { forward(link, true); });
        link->forwarders[1] = std::thread([this, link] { forward(link, false); });
    }
}

void RelayTap::forward(std::shared_ptr<Link> link, bool from_runtime) {
    const SOCKET from = from_runtime ? link->page_side : link->relay_side;
    const SOCKET to = from_runtime ? link->relay_side : link->page_side;
    while (auto body = receive_frame(from)) {
        if (!from_runtime) {
            const auto message = nlohmann::json::parse(*body, nullptr, false);
            const std::string type = message.is_object() ? message.value("type", "") : "";
            // An answer to the tap's own call stops here, uncounted: the runtime never made that
            // call.
            if ((type == "script_result" || type == "screenshot" || type == "heap") &&
                message.value("call", std::uint64_t{0}) >= k_first_own_call) {
                std::lock_guard lock(mutex_);
                answers_[message.value("call", std::uint64_t{0})] = message;
                answered_.notify_all();
                continue;
            }
            {
                std::lock_guard lock(mutex_);
                ++frame_counts_[type];
            }
            if (type == "web_message") {
                std::lock_guard lock(mutex_);
                // The bridge posts its requests as JSON text, so the value is parsed twice.
                auto value = decoded(message["json"]);
                if (value.is_string()) {
                    value = decoded(value);
                }
                link->messages.push_back(std::move(value));
            }
            // Sends the body as received, not the parsed copy, so text that is no JSON passes too,
            // counted under an empty type.
            if (!send_all(to, frame(*body).data(), body->size() + 4)) {
                break;
            }
            continue;
        }
        {
            const auto message = nlohmann::json::parse(*body, nullptr, false);
            std::lock_guard lock(mutex_);
            ++frame_counts_[message.is_object() ? message.value("type", "") : ""];
        }
        // Held for the whole frame, so one from ask() cannot land in the middle of it. The page
        // side needs no such lock, as only one thread writes to it.
        std::lock_guard send_lock(link->relay_send);
        if (!send_all(to, frame(*body).data(), body->size() + 4)) {
            break;
        }
    }
    shutdown(to, SD_BOTH);
    // Many pages in a row keep no sockets: the second direction to end closes the pair.
    std::lock_guard lock(mutex_);
    // The shutdown above also ends the other direction, which reads from that socket, so the count
    // does reach 0.
    if (--link->running == 0) {
        std::lock_guard send_lock(link->relay_send);
        closesocket(link->page_side);
        closesocket(link->relay_side);
        // Later users then meet INVALID_SOCKET and fail, instead of reaching a new socket that was
        // given the same handle.
        link->page_side = link->relay_side = INVALID_SOCKET;
    }
}

std::size_t RelayTap::page_count() const {
    std::lock_guard lock(mutex_);
    return pages_;
}

std::map<std::string, std::size_t> RelayTap::frame_counts() const {
    std::lock_guard lock(mutex_);
    return frame_counts_;
}

std::vector<nlohmann::json> RelayTap::page_messages() const {
    std::lock_guard lock(mutex_);
    return links_.empty() ? std::vector<nlohmann::json>{} : links_.back()->messages;
}

std::optional<nlohmann::json> RelayTap::ask(nlohmann::json request,
                                            std::chrono::milliseconds timeout) {
    std::shared_ptr<Link> link;
    std::uint64_t call = 0;
    {
        std::lock_guard lock(mutex_);
        if (links_.empty()) {
            return std::nullopt;
        }
        link = links_.back();
        call = next_call_++;
    }
    request["call"] = call;
    const std::string body = request.dump();
    {
        // mutex_ is free during the send, so the forwarders can go on storing messages and
        // answers.
        std::lock_guard send_lock(link->relay_send);
        if (!send_all(link->relay_side, frame(body).data(), body.size() + 4)) {
            return std::nullopt;
        }
    }
    std::unique_lock lock(mutex_);
    // The condition is tested before sleeping, so an answer that arrived since the send is not
    // missed. A closing page does not wake this wait; it then runs to the timeout.
    if (!answered_.wait_for(lock, timeout, [&] { return answers_.contains(call); })) {
        return std::nullopt;
    }
    auto answer = std::move(answers_[call]);
    answers_.erase(call);
    return answer;
}

std::optional<nlohmann::json> RelayTap::evaluate(const std::string& script,
                                                 std::chrono::milliseconds timeout) {
    const auto answer = ask({{"type", "execute_script"}, {"script", script}}, timeout);
    if (!answer || !answer->value("ok", false)) {
        return std::nullopt;
    }
    // A script without a value gives JSON null, which differs from the empty optional of a
    // failure.
    return decoded(answer->value("json", "null"));
}

std::optional<std::string> RelayTap::screenshot(std::uint32_t width, std::uint32_t height,
                                                double scale, std::chrono::milliseconds timeout) {
    const auto answer = ask(
        {{"type", "capture_screenshot"}, {"width", width}, {"height", height}, {"scale", scale}},
        timeout);
    if (!answer || !answer->value("ok", false)) {
        return std::nullopt;
    }
    return base64_decoded(answer->value("png", ""));
}

std::optional<RelayTap::PageHeap> RelayTap::heap(std::chrono::milliseconds timeout,
                                                 bool count_values) {
    const auto answer = ask({{"type", "measure_heap"}, {"count", count_values}}, timeout);
    if (!answer || !answer->value("ok", false)) {
        return std::nullopt;
    }
    // A count missing from the answer becomes -1, the mark for not counted.
    return PageHeap{answer->value("used", 0.0), answer->value("embedder", 0.0),
                    answer->value("objects", -1L)};
}

} // namespace quorvane::test_host::e2e
