#pragma once
// A loaded plug-in library as a host holds it: the module, its `clap_entry` record after a
// successful `init`, and the plug-in factory. Destroying it calls `deinit` and then releases
// the module, so every plug-in made from it must be destroyed first.
//
// [main-thread] open, the factory look-ups and destruction.
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "clap_abi/entry.hpp"
#include "clap_abi/plugin_factory.hpp"

namespace quorvane::test_host {

// The operating system's hold on a loaded module (none for an entry linked in).
class ModuleHandle {
public:
    virtual ~ModuleHandle() = default;
    virtual const void* symbol(const char* name) const noexcept = 0;
    // The operating system's handle (an HMODULE on Windows).
    virtual void* native_handle() const noexcept = 0;
};

// Loads the file (LoadLibraryW on Windows; elsewhere this build cannot load plug-in files).
std::expected<std::unique_ptr<ModuleHandle>, std::string>
load_module(const std::filesystem::path& path);

class PluginLibrary {
public:
    // Loads the file, finds "clap_entry", checks the CLAP version and calls init with the
    // file's path. Errors say which step failed.
    static std::expected<PluginLibrary, std::string> open(const std::filesystem::path& path);
    // The same steps for an entry record that is already in the process (for tests).
    static std::expected<PluginLibrary, std::string>
    from_entry(const clap::clap_plugin_entry* entry, const std::string& plugin_path);

    PluginLibrary(PluginLibrary&& other) noexcept;
    PluginLibrary& operator=(PluginLibrary&& other) noexcept;
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;
    ~PluginLibrary();

    const clap::clap_plugin_entry* entry() const noexcept { return entry_; }
    // The loaded module, or null for an entry linked into the process.
    const ModuleHandle* module() const noexcept { return module_.get(); }
    // "clap.plugin-factory", or null when the library offers none.
    const clap::clap_plugin_factory* plugin_factory() const noexcept;
    // Any factory by id, straight from get_factory.
    const void* factory(const char* id) const noexcept;

private:
    PluginLibrary(std::unique_ptr<ModuleHandle> module, const clap::clap_plugin_entry* entry);
    void release() noexcept;

    std::unique_ptr<ModuleHandle> module_;
    const clap::clap_plugin_entry* entry_ = nullptr; // non-null while init holds
};

} // namespace quorvane::test_host
