// The plug-in is a Windows library; the native build drives only entries linked into it.
#include "test_host/plugin_library.hpp"

namespace quorvane::test_host {

std::expected<std::unique_ptr<ModuleHandle>, std::string>
load_module(const std::filesystem::path& path) {
    return std::unexpected("cannot load " + path.string() +
                           ": loading plug-in files needs the Windows build");
}

} // namespace quorvane::test_host
