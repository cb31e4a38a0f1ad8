#pragma once
// The native handle of one page channel: a stream of JSON messages to one `window.Channel` of
// the editor page.
//
// A `Channel` is a value: copies share the message counter and the transport, and each copy is
// released on its own. Every release of a handle (a copy included) sends the channel's end
// marker {"end": true, "index": n} with the counter's current value, without advancing it, and
// ignores its errors; the page keeps an open channel delivering later messages, so releasing a
// copy after a send does not stop sends on other copies.
//
// The transport is the web view's (`WebviewTransport`, owned by the web view's handle): the
// channel holds it weakly, so a channel outliving its web view answers "Channel already
// closed". Tests use a transport of their own.
//
// [any-thread] `channel_send` and releases may run on any thread: the index is taken at once,
// and the web view's transport carries the script to the view's own thread.
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace vexa {

struct ChannelError {
    enum class Kind : std::uint8_t { WebView = 0, Json = 1, Closed = 2, InvalidId = 3 };
    Kind kind = Kind::Closed;
    std::string detail; // the shell error's text, the JSON writer's reason, the bad argument

    // "WebView error: {text}", "JSON serialization error: {reason}", "Channel already closed",
    // "Invalid channel ID format: {text}".
    [[nodiscard]] std::string display() const;
};

// What a channel delivers through: the web view's script evaluation, or a test's recorder.
class ChannelTransport {
public:
    virtual ~ChannelTransport() = default;
    // Delivers one message with its index ({"message": message, "index": index} on the page).
    virtual std::expected<void, ChannelError> deliver(std::uint32_t channel_id,
                                                      const nlohmann::json& message,
                                                      std::uint32_t index) noexcept = 0;
    // Delivers the end marker {"end": true, "index": index}.
    virtual std::expected<void, ChannelError> deliver_end(std::uint32_t channel_id,
                                                          std::uint32_t index) noexcept = 0;
};

class Channel {
public:
    Channel(std::weak_ptr<ChannelTransport> transport, std::uint32_t id);
    Channel(const Channel& other);
    Channel& operator=(const Channel& other);
    Channel(Channel&& other) noexcept;
    Channel& operator=(Channel&& other) noexcept;
    // Sends the end marker (errors ignored) unless this handle was moved from.
    ~Channel();

    [[nodiscard]] std::uint32_t id() const noexcept { return id_; }
    // The index the next message will carry.
    [[nodiscard]] std::uint32_t next_index() const noexcept;

    // [any-thread] Takes the next index and delivers {"message": message, "index": index}.
    // Fails with `Closed` (no index used) when the transport is gone.
    std::expected<void, ChannelError> send(const nlohmann::json& message) const noexcept;
    // [any-thread] The end marker with the current index; the index is not advanced.
    std::expected<void, ChannelError> end() const noexcept;

private:
    struct Shared {
        std::atomic<std::uint32_t> next_index{0};
    };
    void release() noexcept;

    std::weak_ptr<ChannelTransport> transport_;
    std::shared_ptr<Shared> shared_;
    std::uint32_t id_ = 0;
};

// Free forms used across the editor code.
inline std::expected<void, ChannelError> channel_send(const Channel& channel,
                                                      const nlohmann::json& message) noexcept {
    return channel.send(message);
}
inline std::expected<void, ChannelError> channel_end(const Channel& channel) noexcept {
    return channel.end();
}

} // namespace vexa
