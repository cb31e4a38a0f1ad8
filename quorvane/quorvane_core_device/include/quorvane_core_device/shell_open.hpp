#pragma once
// Handing a web address, a document or a folder to the system's default handler (the browser,
// the file manager). The target is passed to the shell as one argument, never through a command
// line, so no character in a path or address can start anything else.
//
// `ShellOpener` is the seam: device actions take one, tests pass a recording fake, and only the
// system opener ever starts a program.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvane {

// Why the handler could not be started, in the system's own words.
struct ShellOpenError {
    std::string message;
};

class ShellOpener {
public:
    virtual ~ShellOpener() = default;

    // [pool-thread] Returns once the handler has been started; never waits for it.
    virtual std::expected<void, ShellOpenError> open_url(std::string_view url) = 0;
    // [pool-thread] A document or a folder.
    virtual std::expected<void, ShellOpenError> open_path(const std::filesystem::path& path) = 0;
};

// The process's opener over the Windows shell (ShellExecuteExW with the "open" verb). Other
// platforms have none and answer an error. Safe to use from several threads at once.
ShellOpener& system_shell_opener() noexcept;

} // namespace quorvane
