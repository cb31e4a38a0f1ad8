#pragma once
// Names the host application from the executable of the current process (not the plug-in's
// library). The name goes to the log, the crash-report tags and failure reports only; audio
// processing never depends on it.

#include <string>
#include <string_view>

namespace vartel::clavo_device_adapter {

struct DetectedHost {
    std::string host_name;         // display name of the first matching rule, else "Unknown"
    std::string host_process_name; // the executable's file name, empty when unknown
};

// [any thread] Reads the process's executable path and applies the rule table. Never fails:
// a path that cannot be read is empty, and then only "Unknown" is possible.
DetectedHost detect_host_type();

// The rule table applied to a given executable path (UTF-8). Never fails.
DetectedHost detect_host_type_from_path(std::string_view host_path);

// The last normal component of a path ('\\' and '/' both separate): a trailing separator and
// "." components are skipped; a path ending in ".." or made only of a root, a drive or a
// share has none, and the answer is empty.
std::string_view host_file_name(std::string_view host_path) noexcept;

// True when needle occurs in haystack comparing bytes after mapping 'A'-'Z' to 'a'-'z' (other
// bytes compared as they are). An empty needle occurs everywhere.
bool contains_ignore_ascii_case(std::string_view haystack, std::string_view needle) noexcept;

} // namespace vartel::clavo_device_adapter
