/*
 * Builds a support archive from a manifest, the log files and recent crash dumps of known audio
 * hosts, then opens the folder that holds it. Dumps are chosen first, by name, age, count and
 * total size, and the selection also records what was skipped. The manifest is written from that
 * selection and becomes the first archive entry, followed by the logs and the dumps. Manifest and
 * archive both take their names from support_entry_name and the same folder prefixes, so these
 * must change together.
 */
#include "quorvane_core_device/support_archive.hpp"

#include "platform/local_files.hpp"
#include "quorvane_core_device/app_paths.hpp"
#include "quorvane_core_device/help_document.hpp"
#include "quorvane_core_device/zip_writer.hpp"
#include "vartel_utils/ascii.hpp"
#include "vartel_utils/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

namespace quorvane {

namespace cdi = core_device_interface;

namespace {

// Hosts whose crash dumps are taken, matched as lower-cased substrings of the application part.
constexpr std::array<std::string_view, 26> known_hosts = {"Ableton",
                                                          "AUHostingService",
                                                          "AudioPluginHost",
                                                          "Bitwig",
                                                          "BitwigPluginHost",
                                                          "Cubase",
                                                          "Digital Performer",
                                                          "FL Studio",
                                                          "GarageBand",
                                                          "Live",
                                                          "Logic Pro",
                                                          "LUNA",
                                                          "MainStage",
                                                          "Nuendo",
                                                          "Pro Tools",
                                                          "REAPER",
                                                          "Reason",
                                                          "SONAR",
                                                          "Studio One",
                                                          "UA Mixer Engine",
                                                          "Vienna Ensemble Pro",
                                                          "WaveLab",
                                                          "auvaltool",
                                                          "pluginval",
                                                          "vstscanner",
                                                          "VSTScanner"};

// A path component as UTF-8, or none when it has no Unicode form.
std::optional<std::string> utf8_of(const std::filesystem::path& component) {
    try {
        const std::u8string text = component.u8string();
        std::string narrow(text.begin(), text.end());
        if (!vartel::utf8::is_valid(narrow)) {
            return std::nullopt;
        }
        return narrow;
    } catch (...) {
        return std::nullopt;
    }
}

std::uint64_t size_now(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // An unreadable size is reported as 0, so a 0 in the manifest does not prove that the file is
    // empty.
    return error ? 0 : static_cast<std::uint64_t>(size);
}

cdi::DeviceError internal(std::string message) {
    return cdi::new_device_error(std::move(message), cdi::DeviceErrorCode::INTERNAL);
}

struct CrashDumpCandidate {
    std::int64_t last_write;
    std::filesystem::path path;
};

// Streams the file through a 64 KiB buffer into the entry that is currently open, so start_entry
// must have been called before. A file of 150 KiB needs at least three reads, plus one that
// returns zero to mark the end.
std::expected<void, std::string> copy_into(ZipWriter& writer, const std::filesystem::path& path) {
    auto file = platform::SharedReadFile::open(path);
    if (!file) {
        return std::unexpected(platform::os_error_text(file.error()));
    }
    std::vector<std::byte> buffer(64 * 1024);
    for (;;) {
        auto count = file->read(buffer);
        if (!count) {
            return std::unexpected(platform::os_error_text(count.error()));
        }
        if (*count == 0) {
            return {};
        }
        if (auto written = writer.write(std::span(buffer).first(*count)); !written) {
            return std::unexpected(written.error().message);
        }
    }
}

// Writes the entries in a fixed order and stops at the first error. An unreadable dump is merely
// noted during selection, but a selected file that cannot be copied here fails the whole archive.
std::expected<void, std::string> write_archive(const std::filesystem::path& archive,
                                               const std::string& manifest,
                                               const std::vector<std::filesystem::path>& log_files,
                                               const HostCrashDumpSelection& dumps) {
    auto writer = ZipWriter::create(archive);
    if (!writer) {
        return std::unexpected(writer.error().message);
    }
    // Reduces a ZipError to its message, so that zip failures and file read failures share one
    // error type.
    auto check = [](std::expected<void, ZipError> result) -> std::expected<void, std::string> {
        if (!result) {
            return std::unexpected(result.error().message);
        }
        return {};
    };
    if (auto started = check(writer->start_entry("manifest.txt")); !started) {
        return started;
    }
    if (auto written =
            check(writer->write(std::as_bytes(std::span(manifest.data(), manifest.size()))));
        !written) {
        return written;
    }
    for (std::size_t i = 0; i < log_files.size(); ++i) {
        // The position decides the folder: the first log goes to logs/ and the others to
        // logs/archived/. The collector must therefore put the current log first, and
        // support_manifest repeats the same rule.
        const std::string name =
            (i == 0 ? "logs/" : "logs/archived/") + support_entry_name(log_files[i]);
        if (auto started = check(writer->start_entry(name)); !started) {
            return started;
        }
        if (auto copied = copy_into(*writer, log_files[i]); !copied) {
            return copied;
        }
    }
    for (const auto& dump : dumps.included) {
        if (auto started =
                check(writer->start_entry("host-diagnostic-reports/" + support_entry_name(dump)));
            !started) {
            return started;
        }
        if (auto copied = copy_into(*writer, dump); !copied) {
            return copied;
        }
    }
    // The archive counts as written only if finish succeeds, so its result is the result of the
    // function.
    return check(writer->finish());
}

} // namespace

// Gives a single flat name for use inside the archive. Separators and colons become underscores,
// so a component run:1.log turns into run_1.log and cannot create a subfolder. A path without a
// final component, or one that has no valid UTF-8 form, becomes "file".
std::string support_entry_name(const std::filesystem::path& path) {
    const std::filesystem::path file_name = path.filename();
    auto text = file_name.empty() ? std::nullopt : utf8_of(file_name);
    if (!text || text->empty()) {
        return "file";
    }
    std::replace_if(
        text->begin(), text->end(), [](char c) { return c == '/' || c == ':' || c == '\\'; }, '_');
    return *text;
}

// Cuts a dump name before its date, so that only the application part is matched against the
// hosts. In "REAPER_2024-05-01.dmp" the year is found at index 7 after an underscore, and trimming
// the separator leaves "REAPER". A name without such a date is returned whole.
std::string_view crash_dump_application_part(std::string_view file_name) {
    auto digit = [&](std::size_t i) { return file_name[i] >= '0' && file_name[i] <= '9'; };
    for (std::size_t i = 0; i + 4 <= file_name.size(); ++i) {
        const bool year_like = digit(i) && digit(i + 1) && digit(i + 2) && digit(i + 3) &&
                               (file_name.substr(i, 2) == "19" || file_name.substr(i, 2) == "20");
        if (!year_like) {
            continue;
        }
        // The year must open the name or follow a separator. In "reaper.exe.2034.dmp" the digits
        // follow a dot, so they are not taken for a year and the whole name is kept. A name that
        // opens with a year gives an empty part, which matches no host.
        if (i == 0 || file_name[i - 1] == '_' || file_name[i - 1] == '-') {
            std::string_view part = file_name.substr(0, i);
            while (!part.empty() &&
                   (part.back() == '-' || part.back() == '_' || part.back() == ' ')) {
                part.remove_suffix(1);
            }
            return part;
        }
    }
    return file_name;
}

bool is_known_host_crash_dump(std::string_view file_name) {
    // The extension must be exactly dmp in either case, with something before the dot:
    // "reaper.DMP" passes, ".dmp" and "reaper.dmp.txt" do not.
    const std::size_t dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || file_name.size() - dot - 1 != 3 ||
        vartel::to_ascii_lower(file_name.substr(dot + 1)) != "dmp") {
        return false;
    }
    const std::string application = vartel::to_ascii_lower(crash_dump_application_part(file_name));
    // Both sides are lower-cased, so the spelling in the table does not matter. The match is a
    // plain substring search, so a short entry also matches inside longer words.
    return std::any_of(known_hosts.begin(), known_hosts.end(), [&](std::string_view host) {
        return application.find(vartel::to_ascii_lower(host)) != std::string::npos;
    });
}

// Never fails as a whole. Problems met while listing or measuring go into skipped_unreadable with
// the operation that failed, and the rest of the selection continues where it can. A missing
// folder value or a folder whose status cannot be read gives an empty selection with no note.
HostCrashDumpSelection select_host_crash_dumps(const std::optional<std::filesystem::path>& folder) {
    HostCrashDumpSelection selection;
    if (!folder) {
        return selection;
    }
    std::error_code error;
    (void)std::filesystem::status(*folder, error);
    if (error) {
        return selection;
    }
    auto listing = platform::list_directory(*folder);
    if (!listing) {
        selection.skipped_unreadable.push_back(
            {*folder, "read_dir", platform::os_error_text(listing.error())});
        return selection;
    }
    for (const auto& entry_error : listing->entry_errors) {
        selection.skipped_unreadable.push_back(
            {*folder, "read_dir_entry", platform::os_error_text(entry_error)});
    }
    std::vector<CrashDumpCandidate> candidates;
    for (const auto& entry : listing->entries) {
        if (!entry.info) {
            selection.skipped_unreadable.push_back(
                {entry.path, "metadata", platform::os_error_text(entry.info.error())});
            continue;
        }
        if (entry.info->kind != platform::EntryKind::file) {
            continue;
        }
        // A Windows extension is the text after the last dot, so the whole name decides.
        const auto name = utf8_of(entry.path.filename());
        if (!name || !is_known_host_crash_dump(*name)) {
            continue;
        }
        candidates.push_back({entry.info->last_write, entry.path});
    }
    // Newest first, so the limits below drop the older dumps. Equal times keep the order of the
    // listing.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.last_write > b.last_write; });

    std::uint64_t total = 0;
    for (const auto& candidate : candidates) {
        // Only included dumps count towards this limit. Candidates left after the break appear in
        // no list, so the manifest does not mention them.
        if (selection.included.size() == support_crash_dump_limit) {
            break;
        }
        std::error_code size_error;
        const auto size = std::filesystem::file_size(candidate.path, size_error);
        if (size_error) {
            selection.skipped_unreadable.push_back(
                {candidate.path, "metadata", platform::os_error_text(size_error)});
            continue;
        }
        const std::uint64_t bytes = static_cast<std::uint64_t>(size);
        // The sum saturates at the largest value. A plain addition could wrap to a small number
        // and let a huge dump pass the byte limit.
        const std::uint64_t sum = bytes > std::numeric_limits<std::uint64_t>::max() - total
                                      ? std::numeric_limits<std::uint64_t>::max()
                                      : total + bytes;
        // A dump that does not fit leaves the total unchanged, so an older but smaller one may
        // still be taken. With a limit of 100 and sizes 60, 50 and 30, the sums are 60, 110 and
        // 90: the first and third are included and the second is listed as too large.
        if (sum <= support_crash_dump_byte_limit) {
            selection.included.push_back(candidate.path);
            total = sum;
        } else {
            selection.skipped_large.emplace_back(candidate.path, bytes);
        }
    }
    return selection;
}

std::string format_rfc3339_utc(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    // floor rounds towards the past, also before 1970, so the time of day and the fraction are
    // never negative. A quarter second before the epoch gives 1969-12-31T23:59:59.750+00:00.
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{floor<seconds>(time - day)};
    const auto nanos = duration_cast<nanoseconds>(time - floor<seconds>(time)).count();
    std::string fraction;
    if (nanos != 0) {
        // Uses the shortest of three, six or nine digits that loses nothing: 250000000 ns gives
        // .250 and 1500000 ns gives .001500. A whole second has no fraction at all.
        if (nanos % 1'000'000 == 0) {
            fraction = fmt::format(".{:03}", nanos / 1'000'000);
        } else if (nanos % 1'000 == 0) {
            fraction = fmt::format(".{:06}", nanos / 1'000);
        } else {
            fraction = fmt::format(".{:09}", nanos);
        }
    }
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}+00:00", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                       clock.hours().count(), clock.minutes().count(), clock.seconds().count(),
                       fraction);
}

// Builds the text as key=value lines, with each group's count ahead of its entries. The sizes of
// included files are measured now, before they are copied, so a log that is still growing may be
// larger in the archive than its line says.
std::string support_manifest(std::chrono::system_clock::time_point created_at,
                             const std::vector<std::filesystem::path>& log_files,
                             const HostCrashDumpSelection& dumps) {
    std::string manifest = fmt::format("created_at={}\n", format_rfc3339_utc(created_at));
    manifest += fmt::format("included_log_files={}\n", log_files.size());
    for (std::size_t i = 0; i < log_files.size(); ++i) {
        manifest += fmt::format("log_file={}{} size={}\n", i == 0 ? "logs/" : "logs/archived/",
                                support_entry_name(log_files[i]), size_now(log_files[i]));
    }
    manifest += fmt::format("included_host_diagnostic_reports={}\n", dumps.included.size());
    manifest +=
        fmt::format("skipped_large_host_diagnostic_reports={}\n", dumps.skipped_large.size());
    manifest += fmt::format("skipped_unreadable_host_diagnostic_reports={}\n",
                            dumps.skipped_unreadable.size());
    for (const auto& dump : dumps.included) {
        manifest += fmt::format("host_diagnostic_report=host-diagnostic-reports/{} size={}\n",
                                support_entry_name(dump), size_now(dump));
    }
    // This size is the one measured during selection, the value that led to the skip, and is not
    // read again.
    for (const auto& [path, size] : dumps.skipped_large) {
        manifest += fmt::format("skipped_large_host_diagnostic_report={} size={}\n",
                                support_entry_name(path), size);
    }
    for (const auto& skipped : dumps.skipped_unreadable) {
        // For a listing failure the path is the dump folder itself, so the name shown is the
        // folder's last component.
        manifest +=
            fmt::format("skipped_unreadable_host_diagnostic_report={} operation={} error={}\n",
                        support_entry_name(skipped.path), skipped.operation, skipped.error);
    }
    return manifest;
}

std::expected<std::filesystem::path, cdi::DeviceError>
make_support_file(const SupportFileSources& sources) {
    const auto base = local_app_data_folder();
    if (!base) {
        return std::unexpected(internal("%LOCALAPPDATA% or $HOME is not set"));
    }
    const std::filesystem::path folder = *base / std::filesystem::path(maker_folder_name) /
                                         std::filesystem::path(product_folder_name) / "Support";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return std::unexpected(
            internal(fmt::format("Failed to create Quorvane support file folder: {}: {}",
                                 display_path(folder), platform::os_error_text(error))));
    }
    // The folder belongs to this function alone: whatever is in it, including the previous
    // archive, is cleared on each run before the new one is written.
    platform::remove_folder_contents(folder);
    const std::filesystem::path archive = folder / std::filesystem::path(support_archive_file_name);

    // A std::function without a target throws when called, so a missing collector is turned into
    // an ordinary error here. A missing clock falls back to the system clock below.
    auto log_files = sources.collect_log_files
                         ? sources.collect_log_files()
                         : std::expected<std::vector<std::filesystem::path>, std::string>(
                               std::unexpect, "no log collector");
    if (!log_files) {
        return std::unexpected(
            internal(fmt::format("Failed to collect Quorvane log files: {}", log_files.error())));
    }
    // The selection is made once and passed to both the manifest and the archive, so the two
    // describe the same dumps.
    const HostCrashDumpSelection dumps = select_host_crash_dumps(host_crash_dump_folder());
    const auto created_at = sources.now ? sources.now() : std::chrono::system_clock::now();
    const std::string manifest = support_manifest(created_at, *log_files, dumps);
    if (auto written = write_archive(archive, manifest, *log_files, dumps); !written) {
        return std::unexpected(
            internal(fmt::format("Failed to create Quorvane support file: {}: {}",
                                 display_path(archive), written.error())));
    }
    return archive;
}

std::expected<void, cdi::DeviceError> generate_support_file_task(const SupportFileSources& sources,
                                                                 ShellOpener& opener) {
    auto archive = make_support_file(sources);
    if (!archive) {
        return std::unexpected(std::move(archive.error()));
    }
    // Opens the folder that holds the archive, not the archive itself. If this fails the task
    // reports an error, but the finished archive stays on disk and the message gives its path.
    if (auto opened = open_folder_of(opener, *archive); !opened) {
        return std::unexpected(
            internal(fmt::format("Failed to open Quorvane support file folder: {}: {}",
                                 display_path(*archive), opened.error().message)));
    }
    return {};
}

} // namespace quorvane
