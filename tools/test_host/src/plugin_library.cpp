// Opening a plug-in library and its entry record.
#include "test_host/plugin_library.hpp"

#include <utility>

namespace quorvane::test_host {

// Turns a plug-in file, or an entry record already in memory, into an initialised PluginLibrary.
// Both open and from_entry check the record and call its init before they construct the object, so
// holding a PluginLibrary means init succeeded. release balances that with one deinit and then
// drops the module. Factories reached through factory and plugin_factory belong to the entry and
// must not be used after release.
std::expected<PluginLibrary, std::string> PluginLibrary::open(const std::filesystem::path& path) {
    auto module = load_module(path);
    if (!module) {
        return std::unexpected(module.error());
    }
    const auto* entry =
        static_cast<const clap::clap_plugin_entry*>((*module)->symbol("clap_entry"));
    if (entry == nullptr) {
        return std::unexpected(path.string() + " exports no clap_entry");
    }
    // The version is checked before the function pointers are looked at, since an incompatible
    // record may be laid out differently.
    if (!clap::clap_version_is_compatible(entry->clap_version)) {
        return std::unexpected(
            path.string() + " speaks CLAP " + std::to_string(entry->clap_version.major) + "." +
            std::to_string(entry->clap_version.minor) + "." +
            std::to_string(entry->clap_version.revision) + ", which this host cannot drive");
    }
    if (entry->init == nullptr || entry->deinit == nullptr || entry->get_factory == nullptr) {
        return std::unexpected(path.string() + ": clap_entry lacks init, deinit or get_factory");
    }
    // The path as UTF-8 bytes, which is what CLAP hands to init.
    const auto utf8 = path.u8string();
    const std::string plugin_path(utf8.begin(), utf8.end());
    // A false answer returns without deinit, because no PluginLibrary exists yet to call it; the
    // local module handle unloads the file.
    if (!entry->init(plugin_path.c_str())) {
        return std::unexpected(path.string() + ": clap_entry.init answered false");
    }
    return PluginLibrary(std::move(*module), entry);
}

// Here there is no module to own, so module_ stays null and release calls deinit without unloading
// anything. deinit and get_factory may be null in such a record; release and factory test for
// that.
std::expected<PluginLibrary, std::string>
PluginLibrary::from_entry(const clap::clap_plugin_entry* entry, const std::string& plugin_path) {
    if (entry == nullptr || !clap::clap_version_is_compatible(entry->clap_version) ||
        entry->init == nullptr) {
        return std::unexpected("unusable entry record");
    }
    if (!entry->init(plugin_path.c_str())) {
        return std::unexpected("clap_entry.init answered false");
    }
    return PluginLibrary(nullptr, entry);
}

PluginLibrary::PluginLibrary(std::unique_ptr<ModuleHandle> module,
                             const clap::clap_plugin_entry* entry)
    : module_(std::move(module))
    , entry_(entry) {}

// Clearing the source's entry_ keeps its destructor from calling deinit a second time.
PluginLibrary::PluginLibrary(PluginLibrary&& other) noexcept
    : module_(std::move(other.module_))
    , entry_(std::exchange(other.entry_, nullptr)) {}

PluginLibrary& PluginLibrary::operator=(PluginLibrary&& other) noexcept {
    // Without this test a self-move would release the library and then move from the emptied
    // members.
    if (this != &other) {
        release();
        module_ = std::move(other.module_);
        entry_ = std::exchange(other.entry_, nullptr);
    }
    return *this;
}

PluginLibrary::~PluginLibrary() {
    release();
}

void PluginLibrary::release() noexcept {
    // deinit before the module goes: the entry's code lives in it.
    if (entry_ != nullptr && entry_->deinit != nullptr) {
        entry_->deinit();
    }
    // Cleared so that a repeated release does nothing.
    entry_ = nullptr;
    module_.reset();
}

// Answers null both for a moved-from library and for an id the entry does not know.
const void* PluginLibrary::factory(const char* id) const noexcept {
    if (entry_ == nullptr || entry_->get_factory == nullptr) {
        return nullptr;
    }
    return entry_->get_factory(id);
}

const clap::clap_plugin_factory* PluginLibrary::plugin_factory() const noexcept {
    return static_cast<const clap::clap_plugin_factory*>(factory(clap::CLAP_PLUGIN_FACTORY_ID));
}

} // namespace quorvane::test_host
