// The browser back-end: a page of the relay's browser behind the fake web view.
//
// Calls from the view (UI thread) become frames to the relay. Frames from the relay arrive on
// the connection's reader thread and are posted to the UI thread, where they are raised at the
// view. A resource request whose handler took a deferral is answered once the deferral is
// completed: the reader thread wakes every few milliseconds while such requests are open and
// has the UI thread look at them. Navigations the page starts wait in the browser until the
// view's NavigationStarting handlers have answered.

#include "webview2_fake/browser_backend.hpp"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

#include "platform/win32/relay_connection.hpp"
#include "wire_text.hpp"

namespace webview2_fake {

namespace {

using nlohmann::json;

class BrowserBackend final : public PageBackend {
public:
    explicit BrowserBackend(std::string address) {
        auto connection = RelayConnection::connect(address);
        if (connection) {
            connection_ = std::move(*connection);
        } else {
            std::fprintf(stderr, "browser back-end: cannot reach the relay at %s: %s\n",
                         address.c_str(), connection.error().c_str());
        }
    }
    ~BrowserBackend() override { close(); }

    void attach(PageHost& host) override {
        host_ = &host;
        if (!connection_) {
            return;
        }
        connection_->start({
            .on_frame =
                [this](json frame) { post([this, frame = std::move(frame)] { on_frame(frame); }); },
            .on_closed = [this] { post([this] { on_relay_gone(); }); },
            .want_idle = [this] { return open_requests_.load() > 0; },
            .on_idle =
                [this] {
                    // One look at a time: the UI thread may be busy for longer than the interval.
                    if (!check_queued_.exchange(true)) {
                        post([this] {
                            check_queued_ = false;
                            answer_settled_requests();
                        });
                    }
                },
        });
    }

    void add_document_script(const std::wstring& id, const std::wstring& script) override {
        send({{"type", "add_script"}, {"id", to_utf8(id)}, {"source", to_utf8(script)}});
    }
    void remove_document_script(const std::wstring& id) override {
        send({{"type", "remove_script"}, {"id", to_utf8(id)}});
    }
    void add_resource_filter(const std::wstring& pattern) override {
        send({{"type", "add_filter"}, {"pattern", to_utf8(pattern)}});
    }

    // The view asks its handlers first, as WebView2 raises NavigationStarting before it loads;
    // a cancelled navigation never reaches the browser. The browser reports the load itself.
    void navigate(const std::wstring& uri, const std::wstring&, const std::wstring&) override {
        start_navigation(uri, {{"type", "navigate"}, {"url", to_utf8(uri)}});
    }
    void navigate_to_string(const std::wstring& html) override {
        start_navigation(L"about:blank", {{"type", "navigate_to_string"}, {"html", to_utf8(html)}});
    }

    void execute_script(const std::wstring& script,
                        std::function<void(HRESULT, std::wstring)> done) override {
        const std::uint64_t call = next_call_++;
        scripts_.emplace(call, std::move(done));
        if (!send({{"type", "execute_script"}, {"call", call}, {"script", to_utf8(script)}})) {
            // Never inside the call, as with the runtime.
            post([this, call] {
                finish_script(call, HRESULT_FROM_WIN32(ERROR_CONNECTION_ABORTED), L"");
            });
        }
    }

    void post_web_message(const std::wstring& message, bool is_json) override {
        const std::string text = to_utf8(message);
        send({{"type", "post_message"}, {"json", is_json ? text : json(text).dump()}});
    }

    void close() override {
        {
            const std::lock_guard lock(host_mutex_);
            closed_ = true;
        }
        if (connection_) {
            connection_->stop();
        }
        scripts_.clear();
        requests_.clear();
        host_ = nullptr;
    }

private:
    struct OpenRequest {
        std::uint64_t number = 0;
        std::shared_ptr<ResourceRequestRecord> record;
    };

    bool send(const json& frame) { return connection_ && connection_->send(frame); }

    // [any-thread] Runs `task` on the UI thread unless the view has closed.
    void post(std::function<void()> task) {
        const std::lock_guard lock(host_mutex_);
        if (!closed_ && host_ != nullptr) {
            host_->post(std::move(task));
        }
    }

    void start_navigation(const std::wstring& uri, json frame) {
        post([this, uri, frame = std::move(frame)] {
            auto record = std::make_shared<NavigationRecord>();
            record->uri = uri;
            if (host_->navigation_starting(record)) {
                send(frame);
            }
        });
    }

    // [ui-thread]
    void on_frame(const json& frame) {
        const std::string type = frame.value("type", "");
        if (type == "web_message") {
            std::optional<std::wstring> text;
            if (frame.contains("text") && frame["text"].is_string()) {
                text = to_wide(frame["text"].get<std::string>());
            }
            host_->web_message(to_wide(frame.value("source", "")),
                               to_wide(frame.value("json", "null")), std::move(text));
        } else if (type == "request") {
            on_request(frame);
        } else if (type == "script_result") {
            const bool ok = frame.value("ok", false);
            finish_script(frame.value("call", std::uint64_t{0}), ok ? S_OK : E_FAIL,
                          ok ? to_wide(frame.value("json", "null")) : std::wstring());
        } else if (type == "navigation_starting") {
            // A navigation the page started: the view's handlers decide, as for Navigate.
            auto record = std::make_shared<NavigationRecord>();
            record->uri = to_wide(frame.value("url", ""));
            const bool go_on = host_->navigation_starting(record);
            send({{"type", "navigation_decision"},
                  {"navigation", frame.value("navigation", std::uint64_t{0})},
                  {"cancel", !go_on}});
        } else if (type == "content_loading") {
            host_->content_loading();
        } else if (type == "navigation_completed") {
            host_->navigation_completed(frame.value("success", false));
        }
    }

    void on_request(const json& frame) {
        ResourceRequestSpec request_spec;
        request_spec.uri = to_wide(frame.value("url", ""));
        request_spec.method = to_wide(frame.value("method", "GET"));
        for (const auto& header : frame.value("headers", json::array())) {
            if (header.is_array() && header.size() == 2 && header[0].is_string() &&
                header[1].is_string()) {
                request_spec.headers.emplace_back(to_wide(header[0].get<std::string>()),
                                                  to_wide(header[1].get<std::string>()));
            }
        }
        if (frame.contains("body") && frame["body"].is_string()) {
            request_spec.body = base64_decode(frame["body"].get<std::string>());
        }
        OpenRequest request{frame.value("request", std::uint64_t{0}),
                            std::make_shared<ResourceRequestRecord>()};
        host_->resource_request(std::move(request_spec), request.record);
        if (request.record->open()) {
            requests_.push_back(std::move(request));
            ++open_requests_;
        } else {
            answer(request);
        }
    }

    void answer_settled_requests() {
        std::vector<OpenRequest> settled;
        std::erase_if(requests_, [&](OpenRequest& request) {
            if (request.record->open()) {
                return false;
            }
            settled.push_back(std::move(request));
            return true;
        });
        open_requests_ -= static_cast<int>(settled.size());
        for (const auto& request : settled) {
            answer(request);
        }
    }

    // A request the native side left without a response fails as an unanswered one would.
    void answer(const OpenRequest& request) {
        const auto& response = request.record->response;
        if (!response) {
            send({{"type", "respond"}, {"request", request.number}, {"fail", true}});
            return;
        }
        json headers = json::array();
        for (auto& [name, value] : parse_header_text(to_utf8(response->header_text))) {
            headers.push_back({std::move(name), std::move(value)});
        }
        send({{"type", "respond"},
              {"request", request.number},
              {"status", response->status},
              {"reason", to_utf8(response->reason)},
              {"headers", std::move(headers)},
              {"body", base64_encode(response->body)}});
    }

    void finish_script(std::uint64_t call, HRESULT result, std::wstring json_text) {
        const auto found = scripts_.find(call);
        if (found == scripts_.end()) {
            return;
        }
        auto done = std::move(found->second);
        scripts_.erase(found);
        done(result, std::move(json_text));
    }

    // Scripts still waiting will never get an answer from the browser.
    void on_relay_gone() {
        auto waiting = std::move(scripts_);
        scripts_.clear();
        for (auto& [call, done] : waiting) {
            done(HRESULT_FROM_WIN32(ERROR_CONNECTION_ABORTED), L"");
        }
    }

    std::unique_ptr<RelayConnection> connection_;
    PageHost* host_ = nullptr;
    std::mutex host_mutex_; // guards `closed_` against the reader thread's posts
    bool closed_ = false;
    // [ui-thread] below, but for the two atomics the reader reads.
    std::uint64_t next_call_ = 1;
    std::map<std::uint64_t, std::function<void(HRESULT, std::wstring)>> scripts_;
    std::vector<OpenRequest> requests_;
    std::atomic<int> open_requests_{0};
    std::atomic<bool> check_queued_{false};
};

} // namespace

PageBackendFactory browser_backend_factory(std::string address) {
    return [address = std::move(address)]() -> std::unique_ptr<PageBackend> {
        return std::make_unique<BrowserBackend>(address);
    };
}

PageBackendFactory browser_backend_factory_from_environment() {
    const std::wstring name(browser_relay_variable);
    const DWORD size = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    if (size == 0) {
        return {};
    }
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name.c_str(), value.data(), size));
    if (value.empty()) {
        return {};
    }
    return browser_backend_factory(to_utf8(value));
}

} // namespace webview2_fake
