// The default page back-end: no browser. It records what the view asks of it and, when told
// to, plays a page load's events; everything else a test raises through the runtime.

#include "core.hpp"
#include "view.hpp"

namespace webview2_fake {

namespace {

// Navigations become posted host callbacks and scripts become a canned result, while document
// scripts, resource filters and web messages are ignored. host_ is null before attach and after
// close, and both methods that call back test for that.
class ScriptedBackend final : public PageBackend {
public:
    ScriptedBackend(bool navigation_events,
                    std::function<std::wstring(const std::wstring&)> script_result)
        : navigation_events_(navigation_events)
        , script_result_(std::move(script_result)) {}

    void attach(PageHost& host) override { host_ = &host; }
    void add_document_script(const std::wstring&, const std::wstring&) override {}
    void remove_document_script(const std::wstring&) override {}
    void add_resource_filter(const std::wstring&) override {}

    void navigate(const std::wstring& uri, const std::wstring&, const std::wstring&) override {
        if (!navigation_events_ || host_ == nullptr) {
            return;
        }
        // The host pointer is copied into a local so that the lambda does not read host_, which
        // close() may have cleared by the time the task runs.
        PageHost* host = host_;
        auto record = std::make_shared<NavigationRecord>();
        record->uri = uri;
        host->post([host, record] {
            // A handler that cancels makes navigation_starting return false, and the load then
            // ends without content or completion events.
            if (host->navigation_starting(record)) {
                host->content_loading();
                host->navigation_completed(true);
            }
        });
    }
    void navigate_to_string(const std::wstring&) override { navigate(L"about:blank", L"GET", L""); }

    void execute_script(const std::wstring& script,
                        std::function<void(HRESULT, std::wstring)> done) override {
        // The result is worked out during the call, but done runs from a posted task. With no
        // host, done is dropped uncalled.
        std::wstring result = script_result_ ? script_result_(script) : std::wstring(L"null");
        if (host_ == nullptr) {
            return;
        }
        host_->post([done = std::move(done), result = std::move(result)] { done(S_OK, result); });
    }
    void post_web_message(const std::wstring&, bool) override {}
    void close() override { host_ = nullptr; }

private:
    bool navigation_events_;
    std::function<std::wstring(const std::wstring&)> script_result_;
    PageHost* host_ = nullptr;
};

} // namespace

std::unique_ptr<PageBackend>
make_scripted_backend(bool navigation_events,
                      std::function<std::wstring(const std::wstring&)> script_result) {
    return std::make_unique<ScriptedBackend>(navigation_events, std::move(script_result));
}

} // namespace webview2_fake
