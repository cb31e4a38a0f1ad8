#pragma once
// The factory's view of the published plug-ins: the records it keeps per plug-in, the copy each
// instance gets, and the CLAP descriptor it hands to hosts.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clap_abi/plugin.hpp"
#include "vartel_clavo_device_adapter/plugin/published_plugin_record.hpp"

namespace vartel::clavo_device_adapter {

// One published plug-in as the factory receives it.
struct FactoryPluginSpec {
    std::optional<GuiConfig> gui;
    std::string plugin_id;
    std::string name;
    std::string device_type;    // as published, e.g. "quorvane.v1"
    std::string device_type_id; // the part after the first ':', the whole text without one
    std::optional<std::vector<std::uint64_t>> supported_channel_counts;
    std::vector<std::string> features;
};

// What an instance keeps of its plug-in: the factory record without the features.
struct InstancePluginSpec {
    std::optional<GuiConfig> gui;
    std::string plugin_id;
    std::string name;
    std::string device_type;
    std::string device_type_id;
    std::optional<std::vector<std::uint64_t>> supported_channel_counts;
};

// One FactoryPluginSpec per published plug-in, in order, fields taken over. Never fails.
std::vector<FactoryPluginSpec> split_device_type(std::vector<PublishedPluginSpec> plugins);

// A fresh instance copy: the editor config (its archive view still refers to the library's
// data) and new copies of the texts and the channel-count list.
InstancePluginSpec clone_published_plugin_spec(const FactoryPluginSpec& plugin);
InstancePluginSpec clone_published_plugin_spec(const InstancePluginSpec& plugin);

// A CLAP descriptor with its own NUL-terminated copies of the id, name and features. The
// vendor, URLs, version and description are empty texts, never null: the vendor is given only
// in the format wrappers' info records. Movable; the descriptor's address stays put.
class PluginDescriptor {
public:
    explicit PluginDescriptor(const FactoryPluginSpec& plugin);

    // [thread-safe] Valid for the lifetime of this object.
    [[nodiscard]] const clap::clap_plugin_descriptor* get() const noexcept {
        return &storage_->descriptor;
    }

private:
    struct Storage {
        std::string id;
        std::string name;
        std::vector<std::string> features;
        std::vector<const char*> feature_pointers; // features, then null
        clap::clap_plugin_descriptor descriptor{};
    };
    std::unique_ptr<Storage> storage_;
};

// Appends to out one character per character of text: ASCII letters, digits, '-' and '.' as
// they are, anything else (a non-ASCII character counting once) as '_'. For folder names.
void sanitize_name_component(std::string_view text, std::string& out);

} // namespace vartel::clavo_device_adapter
