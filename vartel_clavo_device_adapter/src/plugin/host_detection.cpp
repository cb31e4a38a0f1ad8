/*
 * Names the host application by matching its executable path against an ordered table of text
 * patterns. The path is first cut down to a file name; the rules are then tried from the top
 * against that name or the whole path, and the first match decides. The result carries the host
 * name, or "Unknown" when no rule holds, along with the file name. Matching ignores ASCII case,
 * and both slash styles count as separators whatever the platform.
 */
#include "vartel_clavo_device_adapter/plugin/host_detection.hpp"

#include <array>

#include "plugin/host_executable_path.hpp"
#include "vartel_utils/ascii.hpp"

namespace vartel::clavo_device_adapter {
namespace {

// Says which text a rule searches and whether the pattern may stand anywhere in it or must open
// it. Short patterns such as "fl" are tied to the start, as they would turn up inside many
// unrelated names.
enum class RuleKind {
    file_name_contains,
    file_name_begins_with,
    path_contains, // the path includes the file name
};

// The views point at string literals, so the table can be built at compile time and owns no
// memory.
struct HostRule {
    RuleKind kind;
    std::string_view pattern; // compared ignoring ASCII case
    std::string_view host_name;
};

// Tested in order; the first rule that holds names the host. Specific versions come before
// the general name of the same product.
constexpr std::array host_rules{
    HostRule{RuleKind::file_name_contains, "live 6", "Ableton Live 6"},
    HostRule{RuleKind::file_name_contains, "live 7", "Ableton Live 7"},
    HostRule{RuleKind::file_name_contains, "live 8", "Ableton Live 8"},
    HostRule{RuleKind::file_name_contains, "live 9", "Ableton Live 9"},
    HostRule{RuleKind::file_name_contains, "live 10", "Ableton Live 10"},
    HostRule{RuleKind::file_name_contains, "live 11", "Ableton Live 11"},
    HostRule{RuleKind::file_name_contains, "live ", "Ableton Live"},
    HostRule{RuleKind::file_name_contains, "audition", "Adobe Audition"},
    HostRule{RuleKind::file_name_contains, "adobe premiere", "Adobe Premiere"},
    HostRule{RuleKind::file_name_contains, "protools", "ProTools"},
    HostRule{RuleKind::path_contains, "sonar 8", "Cakewalk Sonar 8"},
    HostRule{RuleKind::file_name_contains, "sonar", "Cakewalk Sonar"},
    HostRule{RuleKind::file_name_contains, "cakewalk.exe", "Cakewalk by Bandlab"},
    HostRule{RuleKind::file_name_contains, "garageband", "Apple GarageBand"},
    HostRule{RuleKind::file_name_contains, "logic", "Apple Logic"},
    HostRule{RuleKind::file_name_contains, "mainstage", "Apple MainStage"},
    HostRule{RuleKind::file_name_begins_with, "waveform", "Tracktion Waveform"},
    HostRule{RuleKind::path_contains, "tracktion 3", "Tracktion 3"},
    HostRule{RuleKind::file_name_contains, "tracktion", "Tracktion"},
    HostRule{RuleKind::file_name_contains, "reaper", "Reaper"},
    HostRule{RuleKind::file_name_contains, "cubase4", "Steinberg Cubase 4"},
    HostRule{RuleKind::file_name_contains, "cubase5", "Steinberg Cubase 5"},
    HostRule{RuleKind::file_name_contains, "cubase6", "Steinberg Cubase 6"},
    HostRule{RuleKind::file_name_contains, "cubase7", "Steinberg Cubase 7"},
    HostRule{RuleKind::file_name_contains, "cubase8.exe", "Steinberg Cubase 8"},
    HostRule{RuleKind::file_name_contains, "cubase8.5.exe", "Steinberg Cubase 8.5"},
    HostRule{RuleKind::file_name_contains, "cubase9.5.exe", "Steinberg Cubase 9.5"},
    HostRule{RuleKind::path_contains, "cubase 9.5", "Steinberg Cubase 9.5"},
    HostRule{RuleKind::file_name_contains, "cubase9.exe", "Steinberg Cubase 9"},
    HostRule{RuleKind::path_contains, "cubase 9", "Steinberg Cubase 9"},
    HostRule{RuleKind::file_name_contains, "cubase10.5.exe", "Steinberg Cubase 10.5"},
    HostRule{RuleKind::path_contains, "Cubase 10.5", "Steinberg Cubase 10.5"},
    HostRule{RuleKind::file_name_contains, "Cubase10.exe", "Steinberg Cubase 10"},
    HostRule{RuleKind::path_contains, "Cubase 10", "Steinberg Cubase 10"},
    HostRule{RuleKind::file_name_contains, "Cubase", "Steinberg Cubase"},
    HostRule{RuleKind::file_name_contains, "VSTBridgeApp", "Steinberg Cubase 5 Bridged"},
    HostRule{RuleKind::path_contains, "Wavelab 5", "Steinberg Wavelab 5"},
    HostRule{RuleKind::path_contains, "Wavelab 6", "Steinberg Wavelab 6"},
    HostRule{RuleKind::path_contains, "Wavelab 7", "Steinberg Wavelab 7"},
    HostRule{RuleKind::path_contains, "Wavelab 8", "Steinberg Wavelab 8"},
    HostRule{RuleKind::path_contains, "Nuendo", "Steinberg Nuendo"},
    HostRule{RuleKind::file_name_contains, "Wavelab", "Steinberg Wavelab"},
    HostRule{RuleKind::file_name_contains, "TestHost", "Steinberg TestHost"},
    HostRule{RuleKind::file_name_contains, "rm-host", "Muse Receptor"},
    HostRule{RuleKind::file_name_contains, "Maschine", "NI Maschine"},
    HostRule{RuleKind::file_name_begins_with, "fl", "FL Studio"},
    HostRule{RuleKind::file_name_contains, "ilbridge.", "FL Studio"},
    HostRule{RuleKind::path_contains, "Studio One", "Studio One"},
    HostRule{RuleKind::path_contains, "Digital Performer", "DigitalPerformer"},
    HostRule{RuleKind::file_name_contains, "VST_Scanner", "VBVSTScanner"},
    HostRule{RuleKind::path_contains, "Merging Technologies", "Pyramix"},
    HostRule{RuleKind::file_name_begins_with, "sam", "Magix Samplitude"},
    HostRule{RuleKind::file_name_begins_with, "sequoia", "Magix Sequoia"},
    HostRule{RuleKind::file_name_contains, "Reason", "Reason"},
    HostRule{RuleKind::file_name_contains, "Renoise", "Renoise"},
    HostRule{RuleKind::file_name_contains, "Resolve", "DaVinci Resolve"},
    HostRule{RuleKind::path_contains, "Bitwig Studio", "Bitwig Studio"},
    HostRule{RuleKind::file_name_contains, "Sadie", "SADiE"},
    HostRule{RuleKind::file_name_contains, "pluginval", "pluginval"},
    HostRule{RuleKind::file_name_contains, "AudioPluginHost", "JUCE AudioPluginHost"},
    HostRule{RuleKind::file_name_contains, "Vienna Ensemble Pro", "Vienna Ensemble Pro"},
};
// Adding or removing a rule means changing this number too, so a line lost in an edit stops the
// build. It does not guard the order: "live " placed above "live 10" would still compile and would
// hide it.
static_assert(host_rules.size() == 61);

// The size is tested first because `substr` shortens its result silently when the text runs out. A
// text shorter than the prefix does not match.
bool begins_with_ignore_ascii_case(std::string_view text, std::string_view prefix) noexcept {
    return text.size() >= prefix.size() &&
           vartel::equals_ascii_case_insensitive(text.substr(0, prefix.size()), prefix);
}

bool is_separator(char c) noexcept {
    return c == '\\' || c == '/';
}

// Length of a leading drive ("C:") or share ("\\server\share") that is no component.
std::size_t prefix_length(std::string_view path) noexcept {
    // Without this, a bare "C:" would count as a file name, and "C:app.exe" would keep its drive.
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'))) {
        return 2;
    }
    if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
        // Server and share names, then the rest.
        std::size_t position = 2;
        // For "\\srv\apps\app.exe" the first pass stops at index 5, after "srv", and steps over
        // the separator to 6; the second stops at 10, after "apps". The result is 10, so the rest
        // is "\app.exe".
        for (int part = 0; part < 2; ++part) {
            while (position < path.size() && !is_separator(path[position])) {
                ++position;
            }
            // The separator after the share name is left in place, since `host_file_name` skips
            // leading separators itself. A path that ends within the server or share name yields
            // its full length and so has no file name.
            if (part == 0 && position < path.size()) {
                ++position;
            }
        }
        return position;
    }
    return 0;
}

} // namespace

// Tries the needle at each position where it still fits: 4 characters in a text of 6 are tried at
// 0, 1 and 2.
bool contains_ignore_ascii_case(std::string_view haystack, std::string_view needle) noexcept {
    if (needle.size() > haystack.size()) {
        return false;
    }
    // Written as a sum, the bound needs no unsigned subtraction that could wrap.
    for (std::size_t start = 0; start + needle.size() <= haystack.size(); ++start) {
        if (begins_with_ignore_ascii_case(haystack.substr(start), needle)) {
            return true;
        }
    }
    return false;
}

// Walks the components and keeps the last one that counts. The result is a view into `host_path`,
// so that text must outlive it; it is empty when the path has no usable component.
std::string_view host_file_name(std::string_view host_path) noexcept {
    std::string_view rest = host_path.substr(prefix_length(host_path));
    std::string_view last;
    std::size_t position = 0;
    while (position < rest.size()) {
        while (position < rest.size() && is_separator(rest[position])) {
            ++position;
        }
        const std::size_t start = position;
        while (position < rest.size() && !is_separator(rest[position])) {
            ++position;
        }
        const std::string_view component = rest.substr(start, position - start);
        // Trailing separators leave an empty component, and "." names the directory it stands in,
        // so neither replaces the name found before: "/opt/app/./" gives "app".
        if (!component.empty() && component != ".") {
            last = component;
        }
    }
    // A path ending in ".." leads to a parent directory and names no file, so "/opt/app/.." gives
    // an empty name rather than "app".
    return last == ".." ? std::string_view{} : last;
}

// For "C:\apps\Live 10.exe" the file name is "Live 10.exe". The rules for "live 6" to "live 9"
// fail and "live 10" holds, so the search ends before the general "live " rule, which would hold
// as well.
DetectedHost detect_host_type_from_path(std::string_view host_path) {
    const std::string_view file_name = host_file_name(host_path);
    std::string_view host_name = "Unknown";
    for (const auto& rule : host_rules) {
        bool holds = false;
        // A `break` in here leaves the switch and not the loop, so the outcome is carried out in
        // `holds`.
        switch (rule.kind) {
        case RuleKind::file_name_contains:
            holds = contains_ignore_ascii_case(file_name, rule.pattern);
            break;
        case RuleKind::file_name_begins_with:
            holds = begins_with_ignore_ascii_case(file_name, rule.pattern);
            break;
        case RuleKind::path_contains:
            // Searches the path as given, with drive and folders, so a version that appears just
            // in a folder name is found even when the file name lacks it.
            holds = contains_ignore_ascii_case(host_path, rule.pattern);
            break;
        }
        if (holds) {
            host_name = rule.host_name;
            break;
        }
    }
    // Both texts are copied into the result, because `file_name` points into the caller's path.
    return DetectedHost{std::string(host_name), std::string(file_name)};
}

// The path needs to last just for this call, as the result owns its strings.
DetectedHost detect_host_type() {
    return detect_host_type_from_path(detail::host_executable_path());
}

} // namespace vartel::clavo_device_adapter
