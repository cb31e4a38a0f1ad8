/*
 * Implements the shared web-view handle on top of one `WebviewShared` that owns the view, its id,
 * its thread and its channel transport. Handles own that object jointly, while the transport and
 * `WeakWebviewRef` point at it weakly, so the last handle decides when the view closes. Nearly
 * every operation first compares the calling thread with the creating one and aborts the process
 * on a mismatch.
 */
#include "vexa_command/webview_ref.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "vartel_log/log.hpp"
#include "vexa_channel/channel_data_store.hpp"
#include "vexa_channel/webview_transport.hpp"

namespace vexa {
namespace detail {

struct WebviewShared final : ScriptTarget {
    WebviewShared(std::unique_ptr<BridgeWebView> view_, std::uint64_t id_) noexcept
        : view(std::move(view_))
        , id(id_)
        , thread(std::this_thread::get_id()) {}

    // The last handle goes on the view's thread: the view closes, and the channel messages its
    // page never fetched are dropped.
    ~WebviewShared() override {
        // The view closes first; the stored channel data goes last, found by the id, which no
        // other view shares.
        view.reset();
        transport.reset();
        channel_data_drop_view(id);
    }

    // The transport reaches the view here through its weak `ScriptTarget`, not through a
    // `WebviewRef`, so no `check_thread` is made; the call must already be on the view's thread.
    std::expected<void, std::string> run_script(std::string_view script) override {
        return view->evaluate_script(script);
    }

    std::unique_ptr<BridgeWebView> view;
    std::uint64_t id;
    std::thread::id thread;
    std::shared_ptr<WebviewTransport> transport;
};

} // namespace detail

namespace {

// Relaxed increments are enough, as only uniqueness matters and nothing else is published through
// the counter. The first view gets 1.
std::atomic<std::uint64_t> g_next_view_id{1};

[[noreturn]] void wrong_thread() noexcept {
    constexpr const char* text = "WebviewRef used on a thread other than the one that created it";
    VARTEL_LOG_ERROR("vexa_command::webview_ref", "{}", text);
    std::fprintf(stderr, "fatal bridge error: %s\n", text);
    // `abort` does not promise to flush stdio streams, so the text is pushed out first.
    std::fflush(stderr);
    std::abort();
}

std::expected<void, BridgeError> as_bridge_error(std::expected<void, std::string> result) {
    if (!result) {
        return std::unexpected(BridgeError::webview(std::move(result.error())));
    }
    return {};
}

} // namespace

WebviewRef WebviewRef::create(std::unique_ptr<BridgeWebView> view,
                              std::shared_ptr<ViewThread> thread) {
    auto shared = std::make_shared<detail::WebviewShared>(
        std::move(view), g_next_view_id.fetch_add(1, std::memory_order_relaxed));
    // Set after construction because the transport needs a weak pointer to the finished shared
    // object. A strong one would form a cycle, and the view would never close.
    shared->transport = std::make_shared<WebviewTransport>(
        std::move(thread), std::weak_ptr<ScriptTarget>(shared), shared->id);
    return WebviewRef(std::move(shared));
}

void WebviewRef::check_thread() const noexcept {
    // A moved-from handle has no shared state and passes, so it can be destroyed or assigned to on
    // any thread. Using the view through such a handle is not allowed: the methods below
    // dereference `shared_` without a test.
    if (shared_ != nullptr && shared_->thread != std::this_thread::get_id()) {
        wrong_thread();
    }
}

WebviewRef::WebviewRef(const WebviewRef& other)
    : shared_((other.check_thread(), other.shared_)) {}

WebviewRef& WebviewRef::operator=(const WebviewRef& other) {
    other.check_thread();
    // This side is checked too, since the assignment may release the last handle to its old view
    // and close it here.
    check_thread();
    shared_ = other.shared_;
    return *this;
}

// Not checked: the reference moves without changing the count, and the new handle is checked on
// its next use or at its destruction.
WebviewRef::WebviewRef(WebviewRef&& other) noexcept
    : shared_(std::move(other.shared_)) {}

WebviewRef& WebviewRef::operator=(WebviewRef&& other) noexcept {
    check_thread();
    shared_ = std::move(other.shared_);
    return *this;
}

WebviewRef::~WebviewRef() {
    // Runs before `shared_` is released, so a wrong thread stops the process before it could close
    // the view.
    check_thread();
}

std::expected<void, BridgeError> WebviewRef::set_bounds(const ViewBounds& bounds) const {
    check_thread();
    return as_bridge_error(shared_->view->set_bounds(bounds));
}

std::expected<void, BridgeError> WebviewRef::focus_parent() const {
    check_thread();
    return as_bridge_error(shared_->view->focus_parent());
}

std::expected<void, BridgeError> WebviewRef::evaluate_script(std::string_view script) const {
    check_thread();
    return as_bridge_error(shared_->view->evaluate_script(script));
}

std::uint64_t WebviewRef::id() const {
    check_thread();
    return shared_->id;
}

std::weak_ptr<ChannelTransport> WebviewRef::channel_transport() const {
    check_thread();
    return shared_->transport;
}

WeakWebviewRef WebviewRef::downgrade() const {
    check_thread();
    WeakWebviewRef weak(shared_);
    // The weak handle keeps its own copy of the thread id, so `upgrade` can check the thread even
    // after the view is gone.
    weak.thread_ = shared_->thread;
    return weak;
}

long WebviewRef::use_count() const noexcept {
    return shared_.use_count();
}

std::optional<WebviewRef> WeakWebviewRef::upgrade() const {
    // A default-constructed reference has the empty thread id; it skips the check and ends in
    // `nullopt`.
    if (thread_ != std::thread::id{} && thread_ != std::this_thread::get_id()) {
        wrong_thread();
    }
    if (auto shared = shared_.lock()) {
        return WebviewRef(std::move(shared));
    }
    return std::nullopt;
}

} // namespace vexa
