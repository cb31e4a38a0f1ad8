#pragma once
// The event record the client sends, its breadcrumbs and identifiers, and their JSON form.

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace sentry_client {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::system_clock;

enum class Level : std::uint8_t { debug = 0, info = 1, warning = 2, error = 3, fatal = 4 };
std::string_view to_string(Level level) noexcept;

// A random (version 4) identifier.
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    static Uuid random();
    [[nodiscard]] bool is_nil() const noexcept;
    // 32 lower-case hexadecimal digits, the form the service uses for event ids.
    [[nodiscard]] std::string to_simple() const;
    // 36 characters: 8-4-4-4-12 lower-case hexadecimal digits.
    [[nodiscard]] std::string to_hyphenated() const;
};

struct Breadcrumb {
    Clock::time_point timestamp = Clock::now();
    std::string category;
    Level level = Level::info;
    std::string message;
    std::map<std::string, std::string> data; // ordered by key; a later value replaces
};

struct Event {
    Uuid event_id;
    Clock::time_point timestamp = Clock::now();
    Level level = Level::info;
    std::string message;
    std::string release;
    std::string environment;
    std::optional<std::string> server_name;
    std::map<std::string, std::string> tags;
    Json extra = Json::object();    // kept in insertion order
    Json contexts = Json::object(); // "device", "os", ... objects
    std::vector<std::string> fingerprint;
    std::vector<Breadcrumb> breadcrumbs;
};

// "2025-05-11T05:30:12.045Z"
std::string format_timestamp(Clock::time_point time);

Json breadcrumb_to_json(const Breadcrumb& breadcrumb);
// The event payload; `sdk_name` and `sdk_version` fill the "sdk" member.
Json event_to_json(const Event& event, std::string_view sdk_name, std::string_view sdk_version);

} // namespace sentry_client
