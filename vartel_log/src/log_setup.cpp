// `init_logging` and the two ways of installing the logger.
#include "vartel_log/log_setup.hpp"

#include <atomic>
#include <mutex>

#include "platform/log_platform.hpp"
#include "vartel_log/log_filter.hpp"
#include "vartel_log/logger.hpp"

namespace vartel::log {
namespace {

constexpr const char* k_log_dir_variable = "VARTEL_LOG_DIR";
constexpr const char* k_local_app_data_variable = "LOCALAPPDATA";
constexpr const char* k_filter_variable = "VARTEL_LOG";
constexpr const char* k_style_variable = "VARTEL_LOG_STYLE";

// Set-up messages bypass the logger: it may not exist yet.
void write_setup_line(std::string_view text) noexcept {
    try {
        // The copy can throw when memory runs out, and this function is noexcept, so the catch
        // gives up the line instead of ending the process.
        std::string line(text);
        // Joining the newline to the text lets the whole line go out in one write_stderr call.
        line.push_back('\n');
        (void)platform::write_stderr(line);
    } catch (...) {
    }
}

LogFilter filter_from_environment() {
    const auto text = platform::environment_text(k_filter_variable);
    // An unset variable and one that is not valid Unicode both arrive here as none and give the
    // default filter.
    if (!text) {
        return LogFilter();
    }
    auto parsed = parse_log_filter(*text);
    // The warnings go straight to standard error because the logger that will own this filter is
    // not built yet.
    for (const auto& warning : parsed.warnings) {
        write_setup_line(warning);
    }
    return std::move(parsed.filter);
}

// Only the exact lower-case words "never" and "always" decide; with no value or another one, the
// terminal check does.
bool colour_from_environment() {
    const auto style = platform::environment_text(k_style_variable);
    if (style && *style == "never") {
        return false;
    }
    if (style && *style == "always") {
        return true;
    }
    return platform::stderr_supports_colour();
}

void resolve_log_directory(std::string_view app_name) noexcept {
    try {
        const auto folder =
            choose_log_directory(platform::environment_text(k_log_dir_variable),
                                 platform::environment_path(k_local_app_data_variable), app_name);
        // Both branches finish the set-up themselves, including their own fallback, so nothing is
        // returned to init_logging.
        if (folder) {
            init_file_logging(*folder, app_name);
        } else {
            init_stderr_logging();
        }
    } catch (...) {
        write_setup_line("[vartel_log] set-up failed");
    }
}

// Write-once; leaked like the logger so that late readers never see it destroyed.
std::atomic<const std::optional<std::filesystem::path>*> g_destination{nullptr};

} // namespace

LocalTime local_time_now() noexcept {
    return platform::local_time_now();
}

void init_logging(std::string_view app_name) noexcept {
    static std::once_flag once;
    try {
        // The callee is noexcept, so the flag counts as done even when set-up failed, and there is
        // no second try. Concurrent callers wait here until the first one finishes; later calls
        // return at once and their app_name is ignored.
        std::call_once(once, [app_name] { resolve_log_directory(app_name); });
    } catch (...) {
        // call_once itself failed to start a thread-safe section; nothing to set up then.
    }
}

std::optional<std::filesystem::path>
choose_log_directory(const std::optional<std::string>& vartel_log_dir,
                     const std::optional<std::filesystem::path>& local_app_data,
                     std::string_view app_name) {
    // Being set is what counts, not being non-empty: an empty value yields an empty path and still
    // wins over the local application data folder.
    if (vartel_log_dir) {
        return platform::path_from_utf8(*vartel_log_dir);
    }
    if (local_app_data) {
        return *local_app_data / "Brisomade" / "Logs" / platform::path_from_utf8(app_name);
    }
    return std::nullopt;
}

void init_file_logging(const std::filesystem::path& folder, std::string_view app_name) noexcept {
    try {
        PreparedLogFile prepared = prepare_log_file(folder, app_name, platform::local_time_now);
        // Messages are printed before the file is checked, so the reason for a failure appears
        // ahead of the fallback's own output line.
        for (const auto& message : prepared.messages) {
            write_setup_line(message);
        }
        if (!prepared.file) {
            init_stderr_logging();
            return;
        }
        std::error_code error;
        // With the error_code overload a failed lookup does not throw; the path as prepared is
        // then recorded instead.
        auto canonical = std::filesystem::canonical(prepared.current_path, error);
        record_log_destination(error ? prepared.current_path : std::move(canonical));
        write_setup_line("[vartel_log] output=" +
                         platform::path_to_utf8_lossy(prepared.current_path));

        // The open file moves into a mutex-guarded shared object that the tee writer uses. Colour
        // is fixed to false because the same bytes go to the file and to standard error, and
        // escape codes would end up in the file.
        auto file = std::make_shared<vartel::Mutex<LogFile>>(std::move(*prepared.file));
        (void)install_logger(std::make_unique<Logger>(
            filter_from_environment(), std::make_unique<LogTeeWriter>(std::move(file)), false));
    } catch (...) {
        write_setup_line("[vartel_log] set-up failed");
    }
}

void init_stderr_logging() noexcept {
    try {
        // Recording an empty optional tells readers that set-up ran without a file, which differs
        // from the null pointer they get before set-up.
        record_log_destination(std::nullopt);
        write_setup_line("[vartel_log] output=stderr");
        (void)install_logger(std::make_unique<Logger>(
            filter_from_environment(), std::make_unique<StderrSink>(), colour_from_environment()));
    } catch (...) {
        write_setup_line("[vartel_log] set-up failed");
    }
}

void record_log_destination(std::optional<std::filesystem::path> path) noexcept {
    // This early return only saves an allocation; the compare-exchange below is what settles a
    // race between two recorders.
    if (g_destination.load(std::memory_order_acquire) != nullptr) {
        return;
    }
    try {
        // The value is fully built before its pointer is published, so a reader that loads the
        // pointer with acquire sees a complete path.
        auto* value = new std::optional<std::filesystem::path>(std::move(path));
        const std::optional<std::filesystem::path>* expected = nullptr;
        if (!g_destination.compare_exchange_strong(expected, value, std::memory_order_acq_rel)) {
            delete value; // another thread recorded first
        }
    } catch (...) {
    }
}

// Null means nothing was recorded yet. A non-null pointer stays valid and unchanged until the
// process ends, so callers may keep it but must not delete it.
const std::optional<std::filesystem::path>* recorded_log_destination() noexcept {
    return g_destination.load(std::memory_order_acquire);
}

} // namespace vartel::log
