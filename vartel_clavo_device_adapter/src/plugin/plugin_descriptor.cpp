/*
 * Converts published plug-in records into the factory's and the instance's form, builds the C
 * descriptor that a CLAP host reads, and reduces free text to plain ASCII name characters. The
 * descriptor holds raw pointers, so the strings behind them live beside it in one heap block,
 * which stays in place when the owning pointer moves.
 */
#include "vartel_clavo_device_adapter/plugin/plugin_descriptor.hpp"

#include "vartel_utils/utf8.hpp"

namespace vartel::clavo_device_adapter {

std::vector<FactoryPluginSpec> split_device_type(std::vector<PublishedPluginSpec> plugins) {
    std::vector<FactoryPluginSpec> factory_records;
    factory_records.reserve(plugins.size());
    for (auto& plugin : plugins) {
        // Derived before device_type is moved into the new record, since the source text can no
        // longer be relied on afterwards.
        std::string type_id(device_type_id_of(plugin.device_type));
        factory_records.push_back(FactoryPluginSpec{
            .gui = std::move(plugin.gui),
            .plugin_id = std::move(plugin.plugin_id),
            .name = std::move(plugin.name),
            .device_type = std::move(plugin.device_type),
            .device_type_id = std::move(type_id),
            .supported_channel_counts = std::move(plugin.supported_channel_counts),
            .features = std::move(plugin.features),
        });
    }
    return factory_records;
}

namespace {
// Copies field by field so the source record stays usable; a factory record's features are not
// carried over.
template <class Record>
InstancePluginSpec clone_instance_record(const Record& plugin) {
    return InstancePluginSpec{
        .gui = plugin.gui,
        .plugin_id = plugin.plugin_id,
        .name = plugin.name,
        .device_type = plugin.device_type,
        .device_type_id = plugin.device_type_id,
        .supported_channel_counts = plugin.supported_channel_counts,
    };
}
} // namespace

InstancePluginSpec clone_published_plugin_spec(const FactoryPluginSpec& plugin) {
    return clone_instance_record(plugin);
}

InstancePluginSpec clone_published_plugin_spec(const InstancePluginSpec& plugin) {
    return clone_instance_record(plugin);
}

PluginDescriptor::PluginDescriptor(const FactoryPluginSpec& plugin)
    : storage_(std::make_unique<Storage>()) {
    // Texts with an embedded NUL would be cut short by a host; the validated id cannot hold
    // one, and names and features are compiled in.
    storage_->id = plugin.plugin_id;
    storage_->name = plugin.name;
    storage_->features = plugin.features;
    // The pointers refer to the strings inside storage_->features, so that vector must not change
    // once this loop has run.
    for (const auto& feature : storage_->features) {
        storage_->feature_pointers.push_back(feature.c_str());
    }
    // CLAP reads the feature list up to a null pointer. This is also the last append, so the
    // data() pointer taken below is not invalidated by a reallocation.
    storage_->feature_pointers.push_back(nullptr);

    auto& descriptor = storage_->descriptor;
    descriptor.clap_version = clap::CLAP_VERSION;
    descriptor.id = storage_->id.c_str();
    descriptor.name = storage_->name.c_str();
    descriptor.vendor = "";
    descriptor.url = "";
    descriptor.manual_url = "";
    descriptor.support_url = "";
    descriptor.version = "";
    descriptor.description = "";
    descriptor.features = storage_->feature_pointers.data();
}

// Appends to out without clearing it. ASCII letters, digits, '-' and '.' are kept, and any other
// character becomes one '_'. For example "é/a" gives "__a": the lead byte of "é" adds an
// underscore, its continuation byte adds nothing, and '/' adds the second.
void sanitize_name_component(std::string_view text, std::string& out) {
    // Repair first, so a stray byte still counts as one character.
    const std::string repaired = utf8::make_valid(text, utf8::Replacement::per_maximal_subpart);
    for (const char c : repaired) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            if ((byte & 0xC0) != 0x80) {
                out.push_back('_'); // lead byte of a non-ASCII character
            }
            continue;
        }
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.';
        out.push_back(kept ? c : '_');
    }
}

} // namespace vartel::clavo_device_adapter
