#pragma once
// A command argument naming a page channel ("__CHANNEL__:<id>", from the page's
// `Channel.toIPC()`) turned into a native channel handle on the command's web view.

#include <expected>
#include <string>
#include <string_view>

#include "vexa_channel/channel.hpp"
#include "vexa_command/command_registry.hpp"

namespace vexa {

// [main-thread] The error is the text the command answers with. The id is not checked
// against the page.
std::expected<Channel, std::string> channel_from_args(const CommandContext& context,
                                                      std::string_view key);

} // namespace vexa
