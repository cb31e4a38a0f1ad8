#pragma once
// `WebviewRef`: the shared handle through which commands, channels and the editor reach one
// web view. It is bound to the thread that created it: every use, copy and release on another
// thread is a programming error that stops the process. The view is closed when the last
// handle goes; channel data the page never fetched goes with it.
//
// Channels reach the view through its transport (`channel_transport`), which is safe from any
// thread: it posts to the view's thread instead of touching the view.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "vexa_channel/channel.hpp"
#include "vexa_channel/view_thread.hpp"
#include "vexa_command/bridge_error.hpp"
#include "vexa_command/bridge_web_view.hpp"

namespace vexa {

namespace detail {
struct WebviewShared;
}

class WeakWebviewRef;

class WebviewRef {
public:
    // [view-thread] Takes the view; the calling thread becomes the handle's thread. `thread`
    // reaches that thread from others (the run loop's, in the plug-in).
    static WebviewRef create(std::unique_ptr<BridgeWebView> view,
                             std::shared_ptr<ViewThread> thread);

    WebviewRef(const WebviewRef& other);
    WebviewRef& operator=(const WebviewRef& other);
    WebviewRef(WebviewRef&& other) noexcept;
    WebviewRef& operator=(WebviewRef&& other) noexcept;
    ~WebviewRef();

    std::expected<void, BridgeError> set_bounds(const ViewBounds& bounds) const;
    std::expected<void, BridgeError> focus_parent() const;
    std::expected<void, BridgeError> evaluate_script(std::string_view script) const;

    // A process-unique number of the view (never reused).
    [[nodiscard]] std::uint64_t id() const;
    // [any-thread use of the answer] The view's channel transport, held weakly by channels.
    [[nodiscard]] std::weak_ptr<ChannelTransport> channel_transport() const;
    [[nodiscard]] WeakWebviewRef downgrade() const;

    // Handles sharing one view.
    [[nodiscard]] long use_count() const noexcept;

private:
    friend class WeakWebviewRef;
    explicit WebviewRef(std::shared_ptr<detail::WebviewShared> shared) noexcept
        : shared_(std::move(shared)) {}
    void check_thread() const noexcept;

    std::shared_ptr<detail::WebviewShared> shared_;
};

// A reference that does not keep the view. [view-thread] `upgrade` only on the view's thread.
class WeakWebviewRef {
public:
    WeakWebviewRef() = default;
    [[nodiscard]] std::optional<WebviewRef> upgrade() const;

private:
    friend class WebviewRef;
    explicit WeakWebviewRef(std::weak_ptr<detail::WebviewShared> shared) noexcept
        : shared_(std::move(shared)) {}
    std::weak_ptr<detail::WebviewShared> shared_;
    std::thread::id thread_;
};

} // namespace vexa
