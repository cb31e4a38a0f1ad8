#include "webview2_fake/fake_runtime.hpp"

#include <algorithm>

#include "core.hpp"
#include "view.hpp"

namespace webview2_fake {

namespace {

std::optional<std::wstring> optional_text(PCWSTR text) {
    return text == nullptr ? std::nullopt : std::optional<std::wstring>(text);
}

std::wstring take_string(LPWSTR text) {
    std::wstring out = text != nullptr ? text : L"";
    CoTaskMemFree(text);
    return out;
}

// Reads every option the runtime would, through the interfaces the object offers.
EnvironmentOptionsSnapshot read_options(PCWSTR browser_folder, PCWSTR user_data_folder,
                                        ICoreWebView2EnvironmentOptions* options) {
    EnvironmentOptionsSnapshot out;
    out.browser_executable_folder = optional_text(browser_folder);
    out.user_data_folder = optional_text(user_data_folder);
    if (options == nullptr) {
        return out;
    }
    out.has_options = true;
    LPWSTR text = nullptr;
    if (SUCCEEDED(options->get_AdditionalBrowserArguments(&text))) {
        out.additional_browser_arguments = take_string(text);
    }
    if (SUCCEEDED(options->get_Language(&text))) {
        out.language = take_string(text);
    }
    if (SUCCEEDED(options->get_TargetCompatibleBrowserVersion(&text))) {
        out.target_compatible_browser_version = take_string(text);
    }
    BOOL flag = FALSE;
    if (SUCCEEDED(options->get_AllowSingleSignOnUsingOSPrimaryAccount(&flag))) {
        out.allow_single_sign_on_using_os_primary_account = flag != FALSE;
    }
    ComPtr<ICoreWebView2EnvironmentOptions> base(options);
    if (ComPtr<ICoreWebView2EnvironmentOptions2> o;
        SUCCEEDED(base.As(&o)) && SUCCEEDED(o->get_ExclusiveUserDataFolderAccess(&flag))) {
        out.exclusive_user_data_folder_access = flag != FALSE;
    }
    if (ComPtr<ICoreWebView2EnvironmentOptions3> o;
        SUCCEEDED(base.As(&o)) && SUCCEEDED(o->get_IsCustomCrashReportingEnabled(&flag))) {
        out.is_custom_crash_reporting_enabled = flag != FALSE;
    }
    if (ComPtr<ICoreWebView2EnvironmentOptions4> o; SUCCEEDED(base.As(&o))) {
        UINT32 count = 0;
        ICoreWebView2CustomSchemeRegistration** registrations = nullptr;
        if (SUCCEEDED(o->GetCustomSchemeRegistrations(&count, &registrations))) {
            out.custom_scheme_registration_count = count;
            for (UINT32 i = 0; i < count; ++i) {
                if (registrations[i] != nullptr) {
                    reinterpret_cast<IUnknown*>(registrations[i])->Release();
                }
            }
            CoTaskMemFree(registrations);
        }
    }
    if (ComPtr<ICoreWebView2EnvironmentOptions5> o;
        SUCCEEDED(base.As(&o)) && SUCCEEDED(o->get_EnableTrackingPrevention(&flag))) {
        out.enable_tracking_prevention = flag != FALSE;
    }
    if (ComPtr<ICoreWebView2EnvironmentOptions6> o;
        SUCCEEDED(base.As(&o)) && SUCCEEDED(o->get_AreBrowserExtensionsEnabled(&flag))) {
        out.are_browser_extensions_enabled = flag != FALSE;
    }
    if (ComPtr<ICoreWebView2EnvironmentOptions7> o; SUCCEEDED(base.As(&o))) {
        COREWEBVIEW2_CHANNEL_SEARCH_KIND kind{};
        if (SUCCEEDED(o->get_ChannelSearchKind(&kind))) {
            out.channel_search_kind = kind;
        }
        COREWEBVIEW2_RELEASE_CHANNELS channels{};
        if (SUCCEEDED(o->get_ReleaseChannels(&channels))) {
            out.release_channels = channels;
        }
    }
    if (ComPtr<ICoreWebView2EnvironmentOptions8> o; SUCCEEDED(base.As(&o))) {
        COREWEBVIEW2_SCROLLBAR_STYLE style{};
        if (SUCCEEDED(o->get_ScrollBarStyle(&style))) {
            out.scroll_bar_style = style;
        }
    }
    return out;
}

HRESULT STDAPICALLTYPE fake_create_environment(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    auto core = RuntimeCore::current();
    if (!core) {
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    }
    const Gate gate =
        core->enter("WebView2Loader", "CreateCoreWebView2EnvironmentWithOptions",
                    args(arg(browser_folder), arg(user_data_folder), arg(options), arg(handler)));
    if (gate.blocked()) {
        return gate.hr;
    }
    if (handler == nullptr) {
        return E_POINTER;
    }
    {
        auto snapshot = read_options(browser_folder, user_data_folder, options);
        std::lock_guard lock(core->mutex);
        core->environment_options = std::move(snapshot);
    }
    using H = ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
    std::weak_ptr<RuntimeCore> weak = core;
    std::wstring folder = user_data_folder != nullptr ? user_data_folder : L"";
    return core->finish_async<H>(
        gate, handler,
        [weak, folder](H* h) {
            if (auto core = weak.lock()) {
                auto environment = make_environment(core, folder);
                h->Invoke(S_OK, environment.Get());
            }
        },
        [](H* h, HRESULT code) { h->Invoke(code, nullptr); });
}

HRESULT STDAPICALLTYPE fake_get_version(PCWSTR browser_folder, LPWSTR* version) {
    auto core = RuntimeCore::current();
    if (!core) {
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    }
    const Gate gate = core->enter("WebView2Loader", "GetAvailableCoreWebView2BrowserVersionString",
                                  arg(browser_folder));
    if (gate.blocked()) {
        return gate.hr;
    }
    if (version == nullptr) {
        return E_POINTER;
    }
    if (gate.null_object()) {
        *version = nullptr;
        return S_OK;
    }
    return out_string(version, core->options().browser_version);
}

template <class F>
void on_current_view(const std::shared_ptr<RuntimeCore>& core, F f) {
    // The view is looked up when the event is delivered, as a page event would find it.
    std::weak_ptr<RuntimeCore> weak = core;
    core->post([weak, f = std::move(f)]() mutable {
        if (auto locked = weak.lock(); locked && locked->current_view != nullptr) {
            f(*locked->current_view);
        }
    });
}

} // namespace

void RuntimeCore::shutdown() {
    // Messages still queued name tasks that are gone with the map: they do nothing.
    if (HWND window = window_.exchange(nullptr); window != nullptr) {
        DestroyWindow(window);
    }
    std::unordered_map<std::uint64_t, std::function<void()>> tasks;
    {
        std::lock_guard lock(posted_mutex_);
        tasks.swap(posted_);
    }
    tasks.clear();
    std::vector<ComPtr<IUnknown>> held;
    {
        std::lock_guard lock(mutex);
        held.swap(held_completions);
    }
    held.clear();
    for (FakeWebViewAccess* view : std::vector<FakeWebViewAccess*>(views)) {
        view->close();
    }
}

FakeRuntime::FakeRuntime(FakeRuntimeOptions options)
    : core_(std::make_shared<RuntimeCore>(std::move(options))) {
    RuntimeCore::set_current(core_);
    webview2_abi::set_loader_override(loader_table());
}

FakeRuntime::~FakeRuntime() {
    // A test may make the next runtime before it drops this one: leave that one installed.
    const bool installed = RuntimeCore::current() == core_;
    core_->shutdown();
    if (installed) {
        webview2_abi::set_loader_override(std::nullopt);
        RuntimeCore::set_current(nullptr);
    }
}

webview2_abi::LoaderTable FakeRuntime::loader_table() {
    return {&fake_create_environment, &fake_get_version};
}

void FakeRuntime::set_available(std::string_view name, bool available) {
    std::lock_guard lock(core_->mutex);
    if (available) {
        core_->unavailable.erase(std::string(name));
    } else {
        core_->unavailable.emplace(name);
    }
}

void FakeRuntime::inject(std::string_view key, Failure failure) {
    std::lock_guard lock(core_->mutex);
    core_->failures[std::string(key)] = failure;
}

void FakeRuntime::clear_failures() {
    std::lock_guard lock(core_->mutex);
    core_->failures.clear();
}

void FakeRuntime::set_script_result(std::function<std::wstring(const std::wstring&)> result) {
    core_->script_result = std::move(result);
}

std::vector<CallRecord> FakeRuntime::calls() const {
    std::lock_guard lock(core_->mutex);
    return core_->calls;
}

std::vector<CallRecord> FakeRuntime::calls_of(std::string_view key) const {
    std::vector<CallRecord> out;
    for (CallRecord& call : calls()) {
        if (call.interface_name + "::" + call.method == key) {
            out.push_back(std::move(call));
        }
    }
    return out;
}

long FakeRuntime::find_call(std::string_view key, long from) const {
    const auto all = calls();
    for (long i = std::max(from, 0L); i < static_cast<long>(all.size()); ++i) {
        if (all[static_cast<size_t>(i)].interface_name +
                "::" + all[static_cast<size_t>(i)].method ==
            key) {
            return i;
        }
    }
    return -1;
}

void FakeRuntime::clear_calls() {
    std::lock_guard lock(core_->mutex);
    core_->calls.clear();
}

int FakeRuntime::off_thread_calls() const {
    std::lock_guard lock(core_->mutex);
    return core_->off_thread;
}

int FakeRuntime::off_thread_releases() const {
    std::lock_guard lock(core_->mutex);
    return core_->off_thread_releases;
}

long FakeRuntime::live_objects() const {
    std::lock_guard lock(core_->mutex);
    return core_->live_total;
}

long FakeRuntime::live_objects(std::string_view name) const {
    std::lock_guard lock(core_->mutex);
    auto found = core_->live.find(name);
    return found == core_->live.end() ? 0 : found->second;
}

std::optional<EnvironmentOptionsSnapshot> FakeRuntime::environment_options() const {
    std::lock_guard lock(core_->mutex);
    return core_->environment_options;
}

ViewState FakeRuntime::view() const {
    return core_->current_view != nullptr ? core_->current_view->state() : ViewState{};
}

std::size_t FakeRuntime::pending_completions() const {
    std::lock_guard lock(core_->mutex);
    return core_->held_completions.size();
}

void FakeRuntime::drop_pending_completions() {
    std::vector<ComPtr<IUnknown>> held;
    {
        std::lock_guard lock(core_->mutex);
        held.swap(core_->held_completions);
    }
}

void FakeRuntime::raise_web_message(std::wstring message, std::wstring source) {
    on_current_view(core_, [message = std::move(message), source = std::move(source)](auto& view) {
        std::wstring json = L"\"";
        for (wchar_t c : message) {
            if (c == L'"' || c == L'\\') {
                json += L'\\';
            }
            json += c;
        }
        json += L"\"";
        view.web_message(source.empty() ? view.source() : source, json, message);
    });
}

void FakeRuntime::raise_web_message_json(std::wstring json, std::wstring source) {
    on_current_view(core_, [json = std::move(json), source = std::move(source)](auto& view) {
        view.web_message(source.empty() ? view.source() : source, json, std::nullopt);
    });
}

std::shared_ptr<ResourceRequestRecord>
FakeRuntime::raise_resource_request(ResourceRequestSpec request_spec) {
    auto record = std::make_shared<ResourceRequestRecord>();
    on_current_view(core_, [request_spec = std::move(request_spec), record](auto& view) mutable {
        view.resource_request(std::move(request_spec), record);
    });
    return record;
}

void FakeRuntime::raise_close_request() {
    on_current_view(core_, [](auto& view) { view.raise_close_request(); });
}

std::shared_ptr<NavigationRecord> FakeRuntime::raise_navigation_starting(std::wstring uri) {
    auto record = std::make_shared<NavigationRecord>();
    record->uri = std::move(uri);
    on_current_view(core_, [record](auto& view) { view.navigation_starting(record); });
    return record;
}

void FakeRuntime::raise_content_loading() {
    on_current_view(core_, [](auto& view) { view.content_loading(); });
}

void FakeRuntime::raise_navigation_completed(bool success) {
    on_current_view(core_, [success](auto& view) { view.navigation_completed(success); });
}

void FakeRuntime::raise_document_title_changed(std::wstring title) {
    on_current_view(core_,
                    [title = std::move(title)](auto& view) { view.document_title_changed(title); });
}

std::shared_ptr<NewWindowRecord> FakeRuntime::raise_new_window_requested(std::wstring uri) {
    auto record = std::make_shared<NewWindowRecord>();
    record->uri = std::move(uri);
    on_current_view(core_, [record](auto& view) { view.raise_new_window(record); });
    return record;
}

std::shared_ptr<PermissionRecord> FakeRuntime::raise_permission_requested(int kind) {
    auto record = std::make_shared<PermissionRecord>();
    record->kind = kind;
    on_current_view(core_, [record](auto& view) { view.raise_permission(record); });
    return record;
}

std::shared_ptr<DownloadRecord> FakeRuntime::raise_download_starting(std::wstring uri,
                                                                     std::wstring path) {
    auto record = std::make_shared<DownloadRecord>();
    record->uri = std::move(uri);
    record->result_file_path = std::move(path);
    on_current_view(core_, [record](auto& view) { view.raise_download(record); });
    return record;
}

void FakeRuntime::finish_download(int state) {
    on_current_view(core_, [state](auto& view) { view.finish_download(state); });
}

bool FakeRuntime::run_until_idle() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return false;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return true;
}

bool FakeRuntime::run_until(const std::function<bool()>& done, unsigned timeout_ms) {
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    while (!done()) {
        if (!run_until_idle()) {
            return done();
        }
        if (done()) {
            break;
        }
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) {
            return false;
        }
        MsgWaitForMultipleObjectsEx(0, nullptr,
                                    static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 50)),
                                    QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    return true;
}

} // namespace webview2_fake
