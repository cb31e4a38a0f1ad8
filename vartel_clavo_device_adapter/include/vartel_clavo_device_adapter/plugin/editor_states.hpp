#pragma once
// The editor's per-instance states that `plugin_init` creates empty and the editor side fills
// while a page is open. Each is shared and behind its own mutex; the page channels inside are
// used on the main thread only.
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "vartel_clavo_device_adapter/plugin/channel.hpp"
#include "vartel_utils/mutex.hpp"
#include "vexa_command/command_registry.hpp"

namespace vartel::clavo_device_adapter {

// The latest converted custom event (kept for a page that subscribes later) and the page's
// custom-event channel.
struct CustomEventGuiState {
    struct Data {
        std::optional<nlohmann::json> latest_event;
        std::optional<Channel> channel;
    };
    vartel::Mutex<Data> data;
};

// The page's parameter channel.
struct GuiParamChannel {
    vartel::Mutex<std::optional<Channel>> channel;
};

// Values the page keeps across editor openings, by exact key.
struct GuiSessionStore {
    vartel::Mutex<std::map<std::string, nlohmann::json, std::less<>>> values;
};

// The editor's command table. Created empty at init; the editor registers its commands when
// it is parented. [main-thread] only.
using CommandRegistry = vexa::CommandRegistry;

} // namespace vartel::clavo_device_adapter
