#pragma once
// The seam between the fake runtime's COM objects and whatever plays the page.
//
// The fake objects own everything WebView2 owns natively (event handlers, settings, the
// controller's window); what a real runtime does inside its browser (run document scripts,
// load a URL, evaluate a script, deliver a posted message, issue resource requests) is asked
// of a `PageBackend`. The default back-end is scripted and in-process: it records what it is
// asked and lets a test raise page events through the `FakeRuntime`. A browser back-end plugs
// in behind the same interface.
//
// [ui-thread] Every call into a back-end comes on the thread that created the runtime. A
// back-end that works on threads of its own reports back through `PageHost::post`.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "webview2_fake/records.hpp"

namespace webview2_fake {

// What the fake web view offers its back-end.
class PageHost {
public:
    virtual ~PageHost() = default;

    // Runs `task` on the UI thread as a posted message of the runtime's hidden window. May be
    // called from any thread; a task posted after the view closed is dropped.
    virtual void post(std::function<void()> task) = 0;

    // Page events, raised on the UI thread; each reaches the native handlers registered for it.
    // A message that is not a string has `as_string` empty.
    virtual void web_message(std::wstring source, std::wstring json,
                             std::optional<std::wstring> as_string) = 0;
    // The record is filled in as the native side answers.
    virtual void resource_request(ResourceRequestSpec request_spec,
                                  std::shared_ptr<ResourceRequestRecord> record) = 0;
    // Answers whether the navigation goes on (no handler cancelled it).
    virtual bool navigation_starting(std::shared_ptr<NavigationRecord> record) = 0;
    virtual void content_loading() = 0;
    virtual void navigation_completed(bool success) = 0;
    virtual void document_title_changed(std::wstring title) = 0;
};

class PageBackend {
public:
    virtual ~PageBackend() = default;

    // The view the back-end serves; called once, before anything else.
    virtual void attach(PageHost& host) = 0;

    virtual void add_document_script(const std::wstring& id, const std::wstring& script) = 0;
    virtual void remove_document_script(const std::wstring& id) = 0;
    virtual void add_resource_filter(const std::wstring& pattern) = 0;
    // Loads a URL (with the request's method and header text) or a string of HTML.
    virtual void navigate(const std::wstring& uri, const std::wstring& method,
                          const std::wstring& header_text) = 0;
    virtual void navigate_to_string(const std::wstring& html) = 0;
    // Evaluates `script`; `done` is called once, on the UI thread, with the result's JSON.
    virtual void execute_script(const std::wstring& script,
                                std::function<void(HRESULT, std::wstring)> done) = 0;
    virtual void post_web_message(const std::wstring& message, bool is_json) = 0;
    // The view is closing: no call follows, and `host` must not be used any more.
    virtual void close() = 0;
};

// Makes the back-end of each new web view.
using PageBackendFactory = std::function<std::unique_ptr<PageBackend>()>;

} // namespace webview2_fake
