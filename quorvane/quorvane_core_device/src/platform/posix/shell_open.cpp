#include "quorvane_core_device/shell_open.hpp"

namespace quorvane {

namespace {

// The native build runs tests only; it has no desktop to hand targets to.
class UnsupportedShellOpener final : public ShellOpener {
public:
    std::expected<void, ShellOpenError> open_url(std::string_view) override {
        return std::unexpected(ShellOpenError{"no default handler on this platform"});
    }
    std::expected<void, ShellOpenError> open_path(const std::filesystem::path&) override {
        return std::unexpected(ShellOpenError{"no default handler on this platform"});
    }
};

} // namespace

ShellOpener& system_shell_opener() noexcept {
    static UnsupportedShellOpener opener;
    return opener;
}

} // namespace quorvane
