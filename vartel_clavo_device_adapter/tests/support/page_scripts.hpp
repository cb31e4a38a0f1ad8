#pragma once
// Turns the scripts a bridged web view runs back into JSON, so tests read what the page would
// receive: a command's reply {"callback": n, "answer": v} or {"callback": n, "error": v}, and a
// channel frame {"channel": id, "envelope": {"message": v, "index": i} or {"end": true, ...}}.
// Anything else comes back as {"script": text}.
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace adapter_test {

inline nlohmann::json decode_page_script(std::string_view script) {
    using nlohmann::json;
    const auto unknown = [&] { return json{{"script", std::string(script)}}; };
    const auto between =
        [&](std::string_view prefix, std::string_view middle,
            std::string_view suffix) -> std::optional<std::pair<std::string, std::string>> {
        if (!script.starts_with(prefix) || !script.ends_with(suffix)) {
            return std::nullopt;
        }
        const std::string_view body =
            script.substr(prefix.size(), script.size() - prefix.size() - suffix.size());
        const auto split = body.find(middle);
        if (split == std::string_view::npos) {
            return std::nullopt;
        }
        return std::pair{std::string(body.substr(0, split)),
                         std::string(body.substr(split + middle.size()))};
    };
    try {
        if (auto e = between("window.__VEXA_INTERNALS__.invoke[", "](new Error(", "))")) {
            return json{{"callback", std::stoul(e->first)}, {"error", json::parse(e->second)}};
        }
        if (auto a = between("window.__VEXA_INTERNALS__.invoke[", "](", ")")) {
            return json{{"callback", std::stoul(a->first)}, {"answer", json::parse(a->second)}};
        }
        if (auto c = between("window.__VEXA_INTERNALS__.runCallback(", ", ", ")")) {
            return json{{"channel", std::stoul(c->first)}, {"envelope", json::parse(c->second)}};
        }
    } catch (...) {
    }
    return unknown();
}

} // namespace adapter_test
