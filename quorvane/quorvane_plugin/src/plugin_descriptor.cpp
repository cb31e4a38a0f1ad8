/*
 * Converts published plugin specs into the forms the factory, the instances and the CLAP host use.
 * Specs first gain a device type id, then are copied for each instance or turned into a C
 * descriptor whose pointers refer to strings it owns. A helper also reduces free text to
 * characters fit for a name component.
 */
#include "quorvane_plugin/plugin_descriptor.hpp"

#include "quorvane_plugin/host_text.hpp"
#include "quorvane_plugin/published_plugin_validation.hpp"

namespace quorvane {

std::vector<FactoryPluginSpec> split_device_type(std::vector<PublishedPluginSpec> plugins) {
    std::vector<FactoryPluginSpec> specs;
    specs.reserve(plugins.size());
    for (auto& plugin : plugins) {
        // Computed before the initializer below, which moves device_type away before it reaches
        // device_type_id.
        std::string type_id(device_type_id_of(plugin.device_type));
        specs.push_back(FactoryPluginSpec{
            .gui = std::move(plugin.gui),
            .plugin_id = std::move(plugin.plugin_id),
            .name = std::move(plugin.name),
            .device_type = std::move(plugin.device_type),
            .device_type_id = std::move(type_id),
            .supported_channel_counts = std::move(plugin.supported_channel_counts),
            .features = std::move(plugin.features),
        });
    }
    return specs;
}

namespace {
// One body serves both source types. Everything is copied, so the source stays usable; features
// are left out because an instance spec is built without them.
template <class Spec>
InstancePluginSpec clone_spec(const Spec& spec) {
    return InstancePluginSpec{
        .gui = spec.gui,
        .plugin_id = spec.plugin_id,
        .name = spec.name,
        .device_type = spec.device_type,
        .device_type_id = spec.device_type_id,
        .supported_channel_counts = spec.supported_channel_counts,
    };
}
} // namespace

InstancePluginSpec clone_published_plugin_spec(const FactoryPluginSpec& spec) {
    return clone_spec(spec);
}

InstancePluginSpec clone_published_plugin_spec(const InstancePluginSpec& spec) {
    return clone_spec(spec);
}

// The descriptor holds raw pointers into Storage. Storage sits on the heap, so those addresses
// stay valid when the unique_ptr that owns it is moved.
PluginDescriptor::PluginDescriptor(const FactoryPluginSpec& spec)
    : storage_(std::make_unique<Storage>()) {
    // Texts with an embedded NUL would be cut short by a host; the validated id cannot hold
    // one, and names and features are compiled in.
    storage_->id = spec.plugin_id;
    storage_->name = spec.name;
    storage_->features = spec.features;
    // Pointers are taken only after the feature list is complete. Changing the list or its strings
    // later could leave them dangling.
    for (const auto& feature : storage_->features) {
        storage_->feature_pointers.push_back(feature.c_str());
    }
    // The null entry ends the list for the host; a spec without features yields just this entry.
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
    // Read after the last push_back, since growth may move the array.
    descriptor.features = storage_->feature_pointers.data();
}

// Appends to out without clearing it. "Ab é/1" adds "Ab___1": the space, the accented letter and
// the slash each become one underscore.
void sanitize_name_component(std::string_view text, std::string& out) {
    // Repair first, so a stray byte still counts as one character.
    const std::string repaired = utf8_lossy(text);
    for (const char c : repaired) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            // Continuation bytes have the form 10xxxxxx and are skipped, so a character of several
            // bytes gives one underscore: for 0xC3 0xA9 only 0xC3 writes.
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

} // namespace quorvane
