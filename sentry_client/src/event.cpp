#include "sentry_client/event.hpp"

#include <random>

namespace sentry_client {
namespace {

constexpr char k_hex_digits[] = "0123456789abcdef";

void append_hex(std::string& out, std::uint8_t byte) {
    out.push_back(k_hex_digits[byte >> 4]);
    out.push_back(k_hex_digits[byte & 0x0f]);
}

} // namespace

std::string_view to_string(Level level) noexcept {
    switch (level) {
    case Level::debug:
        return "debug";
    case Level::info:
        return "info";
    case Level::warning:
        return "warning";
    case Level::error:
        return "error";
    case Level::fatal:
        return "fatal";
    }
    return "info";
}

Uuid Uuid::random() {
    // One engine per thread, seeded from the system's entropy source once.
    thread_local std::mt19937_64 engine = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    Uuid uuid;
    for (std::size_t i = 0; i < uuid.bytes.size(); i += 8) {
        std::uint64_t value = engine();
        for (std::size_t j = 0; j < 8; ++j) {
            uuid.bytes[i + j] = static_cast<std::uint8_t>(value >> (j * 8));
        }
    }
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0f) | 0x40); // version 4
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3f) | 0x80); // RFC 4122 variant
    return uuid;
}

bool Uuid::is_nil() const noexcept {
    for (auto byte : bytes) {
        if (byte != 0) {
            return false;
        }
    }
    return true;
}

std::string Uuid::to_simple() const {
    std::string out;
    out.reserve(32);
    for (auto byte : bytes) {
        append_hex(out, byte);
    }
    return out;
}

std::string Uuid::to_hyphenated() const {
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            out.push_back('-');
        }
        append_hex(out, bytes[i]);
    }
    return out;
}

std::string format_timestamp(Clock::time_point time) {
    using namespace std::chrono;
    const auto millis_total = floor<milliseconds>(time.time_since_epoch()).count();
    const auto day_count = floor<days>(sys_time<milliseconds>(milliseconds(millis_total)));
    const year_month_day date{day_count};
    const auto in_day = milliseconds(millis_total) - day_count.time_since_epoch();
    const hh_mm_ss<milliseconds> clock_time{in_day};
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(clock_time.hours().count()),
                  static_cast<int>(clock_time.minutes().count()),
                  static_cast<int>(clock_time.seconds().count()),
                  static_cast<int>(clock_time.subseconds().count()));
    return buffer;
}

Json breadcrumb_to_json(const Breadcrumb& breadcrumb) {
    Json json = Json::object();
    json["timestamp"] = format_timestamp(breadcrumb.timestamp);
    json["type"] = "default";
    if (!breadcrumb.category.empty()) {
        json["category"] = breadcrumb.category;
    }
    json["level"] = to_string(breadcrumb.level);
    if (!breadcrumb.message.empty()) {
        json["message"] = breadcrumb.message;
    }
    if (!breadcrumb.data.empty()) {
        Json data = Json::object();
        for (const auto& [key, value] : breadcrumb.data) {
            data[key] = value;
        }
        json["data"] = std::move(data);
    }
    return json;
}

Json event_to_json(const Event& event, std::string_view sdk_name, std::string_view sdk_version) {
    Json json = Json::object();
    json["event_id"] = event.event_id.to_simple();
    json["timestamp"] = format_timestamp(event.timestamp);
    json["platform"] = "native";
    json["level"] = to_string(event.level);
    json["message"] = Json{{"formatted", event.message}};
    if (!event.release.empty()) {
        json["release"] = event.release;
    }
    if (!event.environment.empty()) {
        json["environment"] = event.environment;
    }
    if (event.server_name) {
        json["server_name"] = *event.server_name;
    }
    if (!event.tags.empty()) {
        Json tags = Json::object();
        for (const auto& [key, value] : event.tags) {
            tags[key] = value;
        }
        json["tags"] = std::move(tags);
    }
    if (event.extra.is_object() && !event.extra.empty()) {
        json["extra"] = event.extra;
    }
    if (event.contexts.is_object() && !event.contexts.empty()) {
        json["contexts"] = event.contexts;
    }
    if (!event.fingerprint.empty()) {
        json["fingerprint"] = event.fingerprint;
    }
    if (!event.breadcrumbs.empty()) {
        Json values = Json::array();
        for (const auto& breadcrumb : event.breadcrumbs) {
            values.push_back(breadcrumb_to_json(breadcrumb));
        }
        json["breadcrumbs"] = Json{{"values", std::move(values)}};
    }
    json["sdk"] = Json{{"name", sdk_name}, {"version", sdk_version}};
    return json;
}

} // namespace sentry_client
