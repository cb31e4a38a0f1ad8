#pragma once
// The fake environment, controller and web view, as the runtime's test API reaches them.

#include <memory>
#include <optional>
#include <string>

#include "core.hpp"
#include "webview2_fake/page_backend.hpp"

namespace webview2_fake {

// [ui-thread] Test-side access to a live web view.
class FakeWebViewAccess : public PageHost {
public:
    virtual ViewState state() const = 0;
    virtual void raise_close_request() = 0;
    virtual void raise_new_window(std::shared_ptr<NewWindowRecord> record) = 0;
    virtual void raise_permission(std::shared_ptr<PermissionRecord> record) = 0;
    virtual void raise_download(std::shared_ptr<DownloadRecord> record) = 0;
    virtual void finish_download(int state) = 0;
    virtual std::wstring source() const = 0;
    // Closes the view as Close on its controller does.
    virtual void close() = 0;
};

// A new environment; `user_data_folder` as the loader was given it.
ComPtr<ICoreWebView2Environment> make_environment(const std::shared_ptr<RuntimeCore>& core,
                                                  std::wstring user_data_folder);

// The scripted in-process back-end; `script_result` answers ExecuteScript.
std::unique_ptr<PageBackend>
make_scripted_backend(bool navigation_events,
                      std::function<std::wstring(const std::wstring&)> script_result);

} // namespace webview2_fake
