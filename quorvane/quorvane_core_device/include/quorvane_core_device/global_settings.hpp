#pragma once
// The per-user preferences shared by every instance in every host: the editor's language, Snap
// Adjust after a preset change, and the crash-reporting consent. They live in
// <roaming app data>\Brisomade\Quorvane\settings.json. Nothing is cached: every read goes to the
// file, and every change reads, changes one field and writes the whole record back.
//
// Reading never fails for a missing, unreadable or foreign file (the defaults stand in); it
// fails only when the folder itself cannot be found. Writing replaces the file in one step, so a
// failed or concurrent write never leaves half a record behind.
//
// Everything here is stateless and does blocking file work: device commands run it on the pool
// for blocking work; only the start-up consent read runs on the caller's thread.

#include "core_device_interface/device_error.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

inline constexpr std::uint32_t global_settings_schema_version = 5;
inline constexpr std::string_view global_settings_file_name = "settings.json";

enum class SettingsLanguage : std::uint8_t {
    system,
    english,
    japanese,
    german,
    french,
    spanish,
    simplified_chinese,
};

// The seven texts, in the order of the enumeration: "system", "en", "ja", "de", "fr", "es",
// "zh-Hans".
inline constexpr std::array<std::string_view, 7> settings_language_texts = {
    "system", "en", "ja", "de", "fr", "es", "zh-Hans"};

std::string_view settings_language_text(SettingsLanguage language) noexcept;

// Exact, case-sensitive match against the seven texts; otherwise INVALID_ARGUMENT
// "Unsupported Quorvane language: <text>".
std::expected<SettingsLanguage, core_device_interface::DeviceError>
parse_settings_language(std::string_view text);

struct QuorvaneDiagnosticSettings {
    std::optional<bool> crash_reporting_consent; // none: the user was never asked
    friend bool operator==(const QuorvaneDiagnosticSettings&,
                           const QuorvaneDiagnosticSettings&) = default;
};

struct QuorvaneGlobalSettings {
    std::uint32_t schema_version = global_settings_schema_version;
    bool preset_change_snap_adjust_enabled = true;
    SettingsLanguage language = SettingsLanguage::system;
    QuorvaneDiagnosticSettings diagnostics;
    friend bool operator==(const QuorvaneGlobalSettings&, const QuorvaneGlobalSettings&) = default;
};

// [any-thread] <roaming app data>\Brisomade\Quorvane; INTERNAL "%APPDATA% or $HOME is not set"
// when there is no usable base. Creates nothing.
std::expected<std::filesystem::path, core_device_interface::DeviceError> global_settings_folder();

// The strict reader: one object with exactly the known keys, each at most once; no byte-order
// mark; only JSON white space around it. None when the text breaks any rule. The version is not
// judged here.
std::optional<QuorvaneGlobalSettings> parse_global_settings(std::string_view text);

// The pretty form with two-space indent and no final line break.
std::string serialize_global_settings(const QuorvaneGlobalSettings& settings);

// [pool-thread] The stored record, or the defaults when the file is missing, unreadable,
// malformed or of another version. Fails only when the folder cannot be found. Writes nothing.
std::expected<QuorvaneGlobalSettings, core_device_interface::DeviceError> load_global_settings();

// [pool-thread] Creates the folder when needed and replaces the file with `settings`. A record
// of another version is refused with DATA_LOSS before anything is touched.
std::expected<void, core_device_interface::DeviceError>
write_global_settings(const QuorvaneGlobalSettings& settings);

// [caller's thread] The stored consent for start-up; none when nothing usable is stored.
std::optional<bool> load_crash_reporting_consent() noexcept;

// The JSON answers of the settings commands (keys in ascending byte order).
nlohmann::json language_settings_reply(const QuorvaneGlobalSettings& settings);
nlohmann::json diagnostic_settings_reply(std::optional<bool> consent);
nlohmann::json snap_adjust_settings_reply(bool enabled);

} // namespace quorvane
