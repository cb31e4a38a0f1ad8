/*
 * Keeps the user's global settings as a small JSON file below the roaming application data folder
 * and builds the JSON replies that report them. Loading is forgiving: an unreadable file, a
 * malformed record or another schema version gives default settings, and only an unresolved folder
 * is an error. Writing is strict and reports each failed step. Parsing and serializing share the
 * key constants, so a record written here can be read back here.
 */
#include "quorvane_core_device/global_settings.hpp"

#include "platform/local_files.hpp"
#include "quorvane_core_device/app_paths.hpp"

#include <fmt/format.h>

#include <array>
#include <set>
#include <vector>

namespace quorvane {

namespace cdi = core_device_interface;

namespace {

constexpr std::string_view key_schema_version = "schema_version";
constexpr std::string_view key_snap_adjust = "preset_change_snap_adjust_enabled";
constexpr std::string_view key_language = "language";
constexpr std::string_view key_diagnostics = "diagnostics";
constexpr std::string_view key_consent = "crash_reporting_consent";

// nlohmann keeps the last of two equal keys without a word; the stored record must not be
// ambiguous, so the parse callback watches every object's keys.
struct DuplicateKeyWatch {
    // One key set per object that is still open, innermost last. Keys are compared only within
    // their own object, so {"a":{"b":1},"b":2} is accepted while {"b":1,"b":2} sets the flag.
    std::vector<std::set<std::string>> open_objects;
    bool duplicate = false;

    bool operator()(int /*depth*/, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        switch (event) {
        case Event::object_start:
            open_objects.emplace_back();
            break;
        case Event::object_end:
            if (!open_objects.empty()) {
                open_objects.pop_back();
            }
            break;
        case Event::key:
            if (!open_objects.empty() &&
                !open_objects.back().insert(parsed.get<std::string>()).second) {
                duplicate = true;
            }
            break;
        default:
            break;
        }
        // Returning true keeps the parsed value. Returning false would make the parser drop it
        // from the document.
        return true;
    }
};

// Accepts an object whose only possible key is the consent. An empty object and a null consent
// both leave the consent unset; another key or another value type refuses the whole record.
std::optional<QuorvaneDiagnosticSettings> read_diagnostics(const nlohmann::json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    QuorvaneDiagnosticSettings diagnostics;
    for (const auto& [key, member] : value.items()) {
        if (key != key_consent) {
            return std::nullopt;
        }
        if (member.is_boolean()) {
            diagnostics.crash_reporting_consent = member.get<bool>();
        } else if (!member.is_null()) {
            return std::nullopt;
        }
    }
    return diagnostics;
}

std::optional<std::uint32_t> read_schema_version(const nlohmann::json& value) {
    // Non-negative integers parse as unsigned; a negative or fractional number is refused.
    if (!value.is_number_unsigned()) {
        return std::nullopt;
    }
    const auto number = value.get<std::uint64_t>();
    // The bound is checked before the cast, which would otherwise wrap: 4294967295 is accepted,
    // while 4294967296 would turn into 0.
    if (number > 0xFFFFFFFFull) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(number);
}

// Reads the whole file in blocks of up to 4096 bytes until a read returns zero. A failure part way
// gives no value, so a truncated text never reaches the parser.
std::optional<std::string> read_file_text(const std::filesystem::path& file) {
    std::error_code error;
    (void)std::filesystem::status(file, error);
    if (error) {
        return std::nullopt;
    }
    // Opened with full sharing, so that a read never makes another instance's replace fail.
    auto stream = platform::SharedReadFile::open(file);
    if (!stream) {
        return std::nullopt;
    }
    std::string text;
    std::array<std::byte, 4096> buffer;
    for (;;) {
        auto count = stream->read(buffer);
        if (!count) {
            return std::nullopt;
        }
        if (*count == 0) {
            return text;
        }
        text.append(reinterpret_cast<const char*>(buffer.data()), *count);
    }
}

} // namespace

std::string_view settings_language_text(SettingsLanguage language) noexcept {
    const auto index = static_cast<std::size_t>(language);
    // An enum value outside the table falls back to the first text, so the lookup cannot run past
    // the end.
    return index < settings_language_texts.size() ? settings_language_texts[index]
                                                  : settings_language_texts[0];
}

// The position in settings_language_texts is the enum value, so the table and the enum must keep
// the same order. The comparison is exact and case-sensitive.
std::expected<SettingsLanguage, cdi::DeviceError> parse_settings_language(std::string_view text) {
    for (std::size_t i = 0; i < settings_language_texts.size(); ++i) {
        if (settings_language_texts[i] == text) {
            return static_cast<SettingsLanguage>(i);
        }
    }
    return std::unexpected(
        cdi::new_device_error(fmt::format("Unsupported Quorvane language: {}", text),
                              cdi::DeviceErrorCode::INVALID_ARGUMENT));
}

std::expected<std::filesystem::path, cdi::DeviceError> global_settings_folder() {
    auto base = roaming_app_data_folder();
    if (!base) {
        return std::unexpected(
            cdi::new_device_error("%APPDATA% or $HOME is not set", cdi::DeviceErrorCode::INTERNAL));
    }
    return *base / std::filesystem::path(maker_folder_name) /
           std::filesystem::path(product_folder_name);
}

// Strict reader for the stored record. The schema version and the snap setting are required, while
// language and diagnostics keep their defaults when absent. An unknown key refuses the record, so
// a file with a key added elsewhere is not partly read. The version number is only extracted here;
// load_global_settings compares it.
std::optional<QuorvaneGlobalSettings> parse_global_settings(std::string_view text) {
    // nlohmann skips a UTF-8 byte-order mark silently; here it counts as text before the object.
    if (text.starts_with("\xEF\xBB\xBF")) {
        return std::nullopt;
    }
    DuplicateKeyWatch watch;
    // The parser stores its callback by value, so std::ref is needed for the duplicate flag to
    // reach this watch and not a copy. With exceptions off, a syntax error comes back as a
    // discarded value.
    const nlohmann::json document = nlohmann::json::parse(text.begin(), text.end(), std::ref(watch),
                                                          /*allow_exceptions=*/false);
    if (document.is_discarded() || watch.duplicate || !document.is_object()) {
        return std::nullopt;
    }
    QuorvaneGlobalSettings settings;
    bool has_version = false;
    bool has_snap_adjust = false;
    for (const auto& [key, value] : document.items()) {
        if (key == key_schema_version) {
            const auto version = read_schema_version(value);
            if (!version) {
                return std::nullopt;
            }
            settings.schema_version = *version;
            has_version = true;
        } else if (key == key_snap_adjust) {
            if (!value.is_boolean()) {
                return std::nullopt;
            }
            settings.preset_change_snap_adjust_enabled = value.get<bool>();
            has_snap_adjust = true;
        } else if (key == key_language) {
            if (!value.is_string()) {
                return std::nullopt;
            }
            auto language = parse_settings_language(value.get_ref<const std::string&>());
            if (!language) {
                return std::nullopt;
            }
            settings.language = *language;
        } else if (key == key_diagnostics) {
            auto diagnostics = read_diagnostics(value);
            if (!diagnostics) {
                return std::nullopt;
            }
            settings.diagnostics = *diagnostics;
        } else {
            return std::nullopt;
        }
    }
    if (!has_version || !has_snap_adjust) {
        return std::nullopt;
    }
    return settings;
}

// ordered_json keeps insertion order, so the keys appear in the file in the order they are
// assigned here. An unset consent is written as null, which read_diagnostics turns back into
// unset.
std::string serialize_global_settings(const QuorvaneGlobalSettings& settings) {
    nlohmann::ordered_json diagnostics = nlohmann::ordered_json::object();
    diagnostics[key_consent] =
        settings.diagnostics.crash_reporting_consent
            ? nlohmann::ordered_json(*settings.diagnostics.crash_reporting_consent)
            : nlohmann::ordered_json(nullptr);
    nlohmann::ordered_json document = nlohmann::ordered_json::object();
    document[key_schema_version] = settings.schema_version;
    document[key_snap_adjust] = settings.preset_change_snap_adjust_enabled;
    document[key_language] = settings_language_text(settings.language);
    document[key_diagnostics] = std::move(diagnostics);
    return document.dump(2);
}

// A caller cannot tell default settings from stored ones by the result: a missing file, a refused
// record and a foreign schema version all succeed with defaults.
std::expected<QuorvaneGlobalSettings, cdi::DeviceError> load_global_settings() {
    auto folder = global_settings_folder();
    if (!folder) {
        return std::unexpected(std::move(folder.error()));
    }
    const auto text = read_file_text(*folder / std::filesystem::path(global_settings_file_name));
    if (!text) {
        return QuorvaneGlobalSettings{};
    }
    auto parsed = parse_global_settings(*text);
    if (!parsed || parsed->schema_version != global_settings_schema_version) {
        return QuorvaneGlobalSettings{};
    }
    return *parsed;
}

std::expected<void, cdi::DeviceError>
write_global_settings(const QuorvaneGlobalSettings& settings) {
    // Checked before the disk is touched. A record with another version would be discarded by the
    // next load, so it must not replace a usable file.
    if (settings.schema_version != global_settings_schema_version) {
        return std::unexpected(cdi::new_device_error(
            fmt::format("Unsupported Quorvane global settings schema version: {}",
                        settings.schema_version),
            cdi::DeviceErrorCode::DATA_LOSS));
    }
    auto folder = global_settings_folder();
    if (!folder) {
        return std::unexpected(std::move(folder.error()));
    }
    const std::filesystem::path file = *folder / std::filesystem::path(global_settings_file_name);
    const std::filesystem::path parent = file.parent_path();
    if (parent.empty()) {
        return std::unexpected(
            cdi::new_device_error("Failed to resolve Quorvane global settings directory",
                                  cdi::DeviceErrorCode::INTERNAL));
    }
    std::error_code error;
    // Folders that already exist are not an error, so this also serves the first save, when the
    // maker and product folders may be missing.
    std::filesystem::create_directories(parent, error);
    if (error) {
        return std::unexpected(cdi::new_device_error(
            fmt::format("Failed to create Quorvane global settings directory: {}: {}",
                        display_path(parent), platform::os_error_text(error)),
            cdi::DeviceErrorCode::INTERNAL));
    }
    std::string text;
    // The JSON library reports failures by throwing, while this function reports through its
    // return value. Serializing before the replace also means that a failure here leaves the
    // stored file alone.
    try {
        text = serialize_global_settings(settings);
    } catch (const std::exception& failure) {
        return std::unexpected(cdi::new_device_error(
            fmt::format("Failed to serialize Quorvane global settings: {}", failure.what()),
            cdi::DeviceErrorCode::INTERNAL));
    }
    error = platform::replace_file_contents(file, text);
    if (error) {
        return std::unexpected(
            cdi::new_device_error(fmt::format("Failed to save Quorvane global settings: {}: {}",
                                              display_path(file), platform::os_error_text(error)),
                                  cdi::DeviceErrorCode::INTERNAL));
    }
    return {};
}

// No value covers three cases: the user has not answered, the settings could not be loaded, or
// something threw. Callers must treat it as no answer, not as a refusal. The catch-all is needed
// because an exception leaving a noexcept function ends the process.
std::optional<bool> load_crash_reporting_consent() noexcept {
    try {
        auto settings = load_global_settings();
        if (!settings) {
            return std::nullopt;
        }
        return settings->diagnostics.crash_reporting_consent;
    } catch (...) {
        return std::nullopt;
    }
}

nlohmann::json language_settings_reply(const QuorvaneGlobalSettings& settings) {
    // The languages are listed in table order, in the same spelling that parse_settings_language
    // accepts.
    nlohmann::json supported = nlohmann::json::array();
    for (const auto text : settings_language_texts) {
        supported.push_back(text);
    }
    return nlohmann::json{{"language", settings_language_text(settings.language)},
                          {"supported_languages", std::move(supported)}};
}

nlohmann::json diagnostic_settings_reply(std::optional<bool> consent) {
    nlohmann::json reply = nlohmann::json::object();
    // An unset consent is sent as null, so the receiver can tell it from false.
    reply["crash_reporting_consent"] = consent ? nlohmann::json(*consent) : nlohmann::json(nullptr);
    return reply;
}

nlohmann::json snap_adjust_settings_reply(bool enabled) {
    return nlohmann::json{{"preset_change_snap_adjust_enabled", enabled}};
}

} // namespace quorvane
