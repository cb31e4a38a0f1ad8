#pragma once
// The page channel handle comes from the bridge; the adapter uses it under its own names.
#include "vexa_channel/channel.hpp"

namespace vartel::clavo_device_adapter {

using vexa::Channel;
using vexa::channel_end;
using vexa::channel_send;
using vexa::ChannelError;
using vexa::ChannelTransport;

} // namespace vartel::clavo_device_adapter
