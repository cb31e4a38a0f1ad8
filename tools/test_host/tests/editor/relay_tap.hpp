#pragma once
// A tap on the stand-in runtime's connections to the browser relay, so a test can look into
// the editor's page: it listens on loopback, points QUORVANE_BROWSER_RELAY of this process at
// itself and passes every frame through to the relay the test runs under, keeping the page's
// web messages and letting the test evaluate scripts in the newest page.
//
// Must be made before the plug-in first opens its editor (the stand-in loader reads the
// variable once). Frames: a 32-bit little-endian byte count, then that much JSON.
#include <winsock2.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvane::test_host::e2e {

class RelayTap {
public:
    // Fails when the process runs under no relay or loopback cannot be listened on.
    static std::expected<std::unique_ptr<RelayTap>, std::string> start();
    RelayTap(const RelayTap&) = delete;
    RelayTap& operator=(const RelayTap&) = delete;
    ~RelayTap();

    // Pages opened so far (a connection each).
    std::size_t page_count() const;
    // The JSON of every web message the newest page posted, oldest first.
    std::vector<nlohmann::json> page_messages() const;
    // Frames of each type that passed so far, the runtime's and the relay's, the tap's own
    // excluded.
    std::map<std::string, std::size_t> frame_counts() const;
    // Evaluates `script` in the newest page; its JSON value, or none when the page is gone,
    // the script threw or no answer came in time.
    std::optional<nlohmann::json> evaluate(const std::string& script,
                                           std::chrono::milliseconds timeout);
    // A PNG of the newest page at that size and device scale (kept afterwards), or none.
    std::optional<std::string> screenshot(std::uint32_t width, std::uint32_t height, double scale,
                                          std::chrono::milliseconds timeout);
    // What the newest page's heaps still hold once the browser has collected all it can.
    struct PageHeap {
        double script_bytes = 0;
        double dom_bytes = 0;
        long script_values = -1; // objects, functions, strings, numbers...; -1: not counted
    };
    // With `count_values` the script values are counted too (a heap snapshot, about a second).
    // None when the page is gone or no answer came in time.
    std::optional<PageHeap> heap(std::chrono::milliseconds timeout, bool count_values = false);

private:
    struct Link;
    RelayTap(SOCKET listener, std::string upstream);
    void accept_loop();
    void forward(std::shared_ptr<Link> link, bool from_runtime);

    SOCKET listener_;
    std::string upstream_;
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::condition_variable answered_;
    std::vector<std::shared_ptr<Link>> links_; // the newest page and those still open
    std::size_t pages_ = 0;
    std::uint64_t next_call_ = 1ull << 52; // as k_first_own_call: above the runtime's calls
    // Sends one of the tap's own requests to the newest page and waits for its answer frame.
    std::optional<nlohmann::json> ask(nlohmann::json request, std::chrono::milliseconds timeout);

    std::map<std::uint64_t, nlohmann::json> answers_;
    std::map<std::string, std::size_t> frame_counts_;
    bool stopping_ = false;
};

} // namespace quorvane::test_host::e2e
