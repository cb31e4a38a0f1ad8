/*
 * Gives native code a handle that sends numbered JSON messages to one page channel and announces
 * the end when the handle is released. The transport is held weakly, so a handle does not keep it
 * alive, and copies share one counter, so their messages form a single numbering. Destruction and
 * assignment both go through release(), which sends an end marker with the next unused index.
 */
#include "vexa_channel/channel.hpp"

#include <utility>

namespace vexa {

std::string ChannelError::display() const {
    switch (kind) {
    case Kind::WebView:
        return "WebView error: " + detail;
    case Kind::Json:
        return "JSON serialization error: " + detail;
    case Kind::Closed:
        return "Channel already closed";
    case Kind::InvalidId:
        return "Invalid channel ID format: " + detail;
    }
    return "Channel already closed";
}

Channel::Channel(std::weak_ptr<ChannelTransport> transport, std::uint32_t id)
    : transport_(std::move(transport))
    , shared_(std::make_shared<Shared>())
    , id_(id) {}

Channel::Channel(const Channel& other) = default;

Channel& Channel::operator=(const Channel& other) {
    if (this != &other) {
        // The channel held so far gets its end marker before its state is replaced. Without the
        // self-check above, self-assignment would end the handle's own channel and clear shared_
        // before it is copied.
        release();
        transport_ = other.transport_;
        shared_ = other.shared_;
        id_ = other.id_;
    }
    return *this;
}

Channel::Channel(Channel&& other) noexcept
    : transport_(std::move(other.transport_))
    , shared_(std::move(other.shared_))
    , id_(other.id_) {}

Channel& Channel::operator=(Channel&& other) noexcept {
    if (this != &other) {
        release();
        transport_ = std::move(other.transport_);
        shared_ = std::move(other.shared_);
        id_ = other.id_;
    }
    return *this;
}

Channel::~Channel() {
    release();
}

void Channel::release() noexcept {
    if (shared_ == nullptr) {
        return; // moved from: the handle that took the state releases it
    }
    (void)end();
    shared_.reset();
}

std::uint32_t Channel::next_index() const noexcept {
    return shared_ != nullptr ? shared_->next_index.load(std::memory_order_acquire) : 0;
}

std::expected<void, ChannelError> Channel::send(const nlohmann::json& message) const noexcept {
    auto transport = transport_.lock();
    if (transport == nullptr || shared_ == nullptr) {
        return std::unexpected(ChannelError{ChannelError::Kind::Closed, {}});
    }
    // Taken after the closed check, so a closed channel uses up no index, but before delivery, so
    // a failed delivery does: if message 0 fails, the next one is still 1.
    const std::uint32_t index = shared_->next_index.fetch_add(1, std::memory_order_acq_rel);
    return transport->deliver(id_, message, index);
}

std::expected<void, ChannelError> Channel::end() const noexcept {
    auto transport = transport_.lock();
    if (transport == nullptr || shared_ == nullptr) {
        return std::unexpected(ChannelError{ChannelError::Kind::Closed, {}});
    }
    // Reads the counter without advancing it: after messages 0, 1 and 2 the marker carries 3.
    return transport->deliver_end(id_, shared_->next_index.load(std::memory_order_acquire));
}

} // namespace vexa
