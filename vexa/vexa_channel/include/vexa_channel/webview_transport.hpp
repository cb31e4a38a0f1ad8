#pragma once
// The channel transport of one web view. Each message becomes a script (inline, or a fetch of
// the parked message for large ones) that the web view runs on its own thread.
//
// On the web view's thread a message is evaluated at once and a failing evaluation is the
// send's error. From any other thread the script is made there and then (the message's index
// is already taken) and posted to the view's thread, where it runs if the view still exists;
// the page restores the order by index. The transport never touches the view elsewhere.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "vexa_channel/channel.hpp"
#include "vexa_channel/view_thread.hpp"

namespace vexa {

// What the transport needs of the web view. [view-thread]
class ScriptTarget {
public:
    virtual ~ScriptTarget() = default;
    // Runs `script` in the page without waiting for it; the error is the shell's text.
    virtual std::expected<void, std::string> run_script(std::string_view script) = 0;
};

class WebviewTransport final : public ChannelTransport {
public:
    // `target` is only ever locked on the view's thread.
    WebviewTransport(std::shared_ptr<ViewThread> thread, std::weak_ptr<ScriptTarget> target,
                     std::uint64_t view_id) noexcept
        : thread_(std::move(thread))
        , target_(std::move(target))
        , view_id_(view_id) {}

    // [any-thread]
    std::expected<void, ChannelError> deliver(std::uint32_t channel_id,
                                              const nlohmann::json& message,
                                              std::uint32_t index) noexcept override;
    // [any-thread]
    std::expected<void, ChannelError> deliver_end(std::uint32_t channel_id,
                                                  std::uint32_t index) noexcept override;

private:
    // `data_id` (non-zero) names parked data that goes with the script when it is not run.
    std::expected<void, ChannelError> run(std::string script, std::uint32_t data_id) noexcept;

    std::shared_ptr<ViewThread> thread_;
    std::weak_ptr<ScriptTarget> target_;
    std::uint64_t view_id_;
};

} // namespace vexa
