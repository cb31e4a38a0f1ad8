/*
 * Keeps the state that the fake COM objects share and delivers work to the runtime's thread. A COM
 * method first passes `enter`, which checks the thread, logs the call and picks up an injected
 * failure; the returned gate tells the method whether to go on. Posted tasks wait in a map under
 * an id, and a window message carrying that id makes the hidden window run them, so they run only
 * while the runtime's thread pumps messages. `mutex` guards the log, failures and counters,
 * `posted_mutex_` guards the tasks, and neither is held while a task or the violation callback
 * runs.
 */
#include "core.hpp"

#include <cstdio>
#include <sstream>

namespace webview2_fake {

namespace {

constexpr UINT dispatch_message = WM_APP + 0x2a;
constexpr wchar_t dispatch_class[] = L"webview2_fake_dispatch";

std::mutex current_mutex;
// Weak, so being the current runtime does not keep it alive; `current` gives null once the last
// owner is gone.
std::weak_ptr<RuntimeCore> current_core;
// Task ids are unique across runtimes: a message left in the queue by a runtime that is gone
// finds nothing in the next one's map.
std::atomic<std::uint64_t> next_task_id{1};

LRESULT CALLBACK dispatch_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == dispatch_message) {
        // The window is destroyed before its runtime goes (`RuntimeCore::shutdown`).
        auto* core = reinterpret_cast<RuntimeCore*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (core != nullptr) {
            core->run_posted(static_cast<std::uint64_t>(wparam));
        }
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace

// Asks which module contains this function's own address, so a copy linked into a DLL gets the
// DLL's handle and not the executable's. The reference count is left unchanged, so nobody has to
// free the handle.
HINSTANCE own_instance() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&own_instance), &module);
    return module;
}

// The first call measures, the second converts. Empty text returns early because the Windows
// function fails on a length of zero, and the explicit length keeps a terminating null out of the
// result.
std::string utf8(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

std::wstring wide(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

std::string quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    out += text;
    out += '"';
    return out;
}

// A null pointer is logged as a bare null and an empty string as two quotes, so a test can tell
// them apart.
std::string arg(LPCWSTR text) {
    return text == nullptr ? std::string("null") : quote(utf8(text));
}
std::string arg(const std::wstring& text) {
    return quote(utf8(text));
}
std::string arg(int value) {
    return std::to_string(value);
}
std::string arg(unsigned value) {
    return std::to_string(value);
}
std::string arg(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}
std::string arg(HWND window) {
    if (window == nullptr) {
        return "null";
    }
    char text[32];
    std::snprintf(text, sizeof text, "hwnd:%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)));
    return text;
}
std::string arg(const RECT& rect) {
    std::ostringstream out;
    out << '{' << rect.left << ", " << rect.top << ", " << rect.right << ", " << rect.bottom << '}';
    return out.str();
}
std::string arg(const COREWEBVIEW2_COLOR& color) {
    std::ostringstream out;
    // The channels are bytes, which a stream would print as characters; `unsigned` makes 255
    // appear as "255".
    out << "{A=" << unsigned(color.A) << ", R=" << unsigned(color.R) << ", G=" << unsigned(color.G)
        << ", B=" << unsigned(color.B) << '}';
    return out.str();
}
std::string arg(const void* object) {
    return object == nullptr ? "null" : "object";
}
std::string flag(BOOL value) {
    return value ? "true" : "false";
}

// On success the caller owns the copy and frees it with CoTaskMemFree.
HRESULT out_string(LPWSTR* out, std::wstring_view text) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = webview2_abi::co_task_mem_string(text);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// The constructing thread becomes the runtime's thread: its id is what `enter` compares with, and
// the message-only window made here receives its messages on that thread.
RuntimeCore::RuntimeCore(FakeRuntimeOptions options)
    : options_(std::move(options))
    , thread_id_(GetCurrentThreadId()) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = dispatch_proc;
    window_class.hInstance = own_instance();
    window_class.lpszClassName = dispatch_class;
    RegisterClassExW(&window_class); // fails harmlessly when already registered
    window_ = CreateWindowExW(0, dispatch_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              own_instance(), nullptr);
    if (HWND window = window_.load(); window != nullptr) {
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    script_result = [](const std::wstring&) { return std::wstring(L"null"); };
}

RuntimeCore::~RuntimeCore() {
    // Without a shutdown the window outlives us: it must not find this object any more.
    if (HWND window = window_.load(); window != nullptr) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    }
}

std::shared_ptr<RuntimeCore> RuntimeCore::current() {
    std::lock_guard lock(current_mutex);
    return current_core.lock();
}

void RuntimeCore::set_current(const std::shared_ptr<RuntimeCore>& core) {
    std::lock_guard lock(current_mutex);
    current_core = core;
}

// A call from another thread is logged and refused without using up an injected failure. With
// `times` 2 the next two calls fail and the count stops at 0, where the entry stays but no longer
// applies; a negative count never runs down. Only an immediate failure sets `hr`; other kinds
// travel in `gate.failure` for the method to act on.
Gate RuntimeCore::enter(const char* interface_name, const char* method, std::string arguments) {
    const bool off = GetCurrentThreadId() != thread_id_;
    Gate gate;
    std::string key = std::string(interface_name) + "::" + method;
    {
        std::lock_guard lock(mutex);
        calls.push_back({interface_name, method, std::move(arguments), off});
        if (off) {
            ++off_thread;
        } else if (auto found = failures.find(key); found != failures.end()) {
            Failure& failure = found->second;
            if (failure.times != 0) {
                if (failure.times > 0) {
                    --failure.times;
                }
                gate.failure = failure;
                if (failure.kind == Failure::Kind::immediate) {
                    gate.hr = failure.code;
                }
            }
        }
    }
    // Reported after the lock is released, so the callback can read the call log or counters
    // without deadlocking on `mutex`.
    if (off) {
        gate.hr = RPC_E_WRONG_THREAD;
        report_violation(key + " called from a thread that is not the runtime's");
    }
    return gate;
}

void RuntimeCore::report_violation(const std::string& what) {
    if (options_.on_violation) {
        options_.on_violation(what);
    } else {
        std::fprintf(stderr, "webview2 fake: %s\n", what.c_str());
    }
}

HRESULT RuntimeCore::not_implemented(const char* interface_name, const char* method) {
    const Gate gate = enter(interface_name, method);
    return gate.blocked() ? gate.hr : E_NOTIMPL;
}

bool RuntimeCore::available(std::string_view name) const {
    std::lock_guard lock(mutex);
    return !unavailable.contains(name);
}

// `self` supplies the reference count, while the entry supplies the pointer, which must already be
// cast to the interface asked for. An interface marked unavailable is refused even though the
// object implements it. Requests for IUnknown or for an unlisted interface leave no trace in the
// log.
HRESULT RuntimeCore::query(REFIID riid, void** object, IUnknown* self,
                           std::initializer_list<QiEntry> entries) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    if (IsEqualIID(riid, IID_IUnknown)) {
        *object = self;
        self->AddRef();
        return S_OK;
    }
    for (const QiEntry& entry : entries) {
        if (IsEqualIID(riid, *entry.iid)) {
            const bool ok = available(entry.name);
            if (GetCurrentThreadId() == thread_id_) {
                std::lock_guard lock(mutex);
                calls.push_back(
                    {"IUnknown", "QueryInterface",
                     std::string(entry.name) + (ok ? " -> S_OK" : " -> E_NOINTERFACE")});
            }
            if (!ok) {
                return E_NOINTERFACE;
            }
            *object = entry.pointer;
            self->AddRef();
            return S_OK;
        }
    }
    return E_NOINTERFACE;
}

// An object with two names adds one to the total and one to each name's count, so the per-name
// counts can add up to more than the total.
void RuntimeCore::object_created(const std::vector<const char*>& names) {
    std::lock_guard lock(mutex);
    ++live_total;
    for (const char* name : names) {
        ++live[name];
    }
}

void RuntimeCore::object_destroyed(const std::vector<const char*>& names) {
    std::lock_guard lock(mutex);
    // The runtime's objects live in its thread's apartment. A last reference dropped elsewhere
    // is counted and logged, not refused: after a view is gone there may be no way back to
    // its thread, and what to do then is the caller's choice.
    if (GetCurrentThreadId() != thread_id_) {
        ++off_thread_releases;
        calls.push_back({names.empty() ? "IUnknown" : names.front(), "Release", "last", true});
    }
    --live_total;
    for (const char* name : names) {
        --live[name];
    }
}

void RuntimeCore::post(std::function<void()> task) {
    std::uint64_t id;
    {
        // The task must be in the map before its message is posted, or the runtime's thread could
        // handle the message first and find nothing.
        std::lock_guard lock(posted_mutex_);
        id = next_task_id.fetch_add(1, std::memory_order_relaxed);
        posted_.emplace(id, std::move(task));
    }
    HWND window = window_.load();
    if (window == nullptr || !PostMessageW(window, dispatch_message, static_cast<WPARAM>(id), 0)) {
        // Declared before the lock so that it is destroyed after the unlock: dropping the task
        // releases what it captured, and those destructors must not run under `posted_mutex_`.
        std::function<void()> dropped;
        std::lock_guard lock(posted_mutex_);
        if (auto found = posted_.find(id); found != posted_.end()) {
            dropped = std::move(found->second);
            posted_.erase(found);
        }
    }
}

void RuntimeCore::run_posted(std::uint64_t id) {
    std::function<void()> task;
    {
        std::lock_guard lock(posted_mutex_);
        auto found = posted_.find(id);
        if (found == posted_.end()) {
            return;
        }
        // Taken out before it runs, so the task runs at most once and can itself call `post`
        // without meeting a held lock.
        task = std::move(found->second);
        posted_.erase(found);
    }
    task();
}

// Keeps a reference to a completion that is not going to be called, so it stays alive as it would
// with a call still pending.
void RuntimeCore::hold(ComPtr<IUnknown> completion) {
    std::lock_guard lock(mutex);
    held_completions.push_back(std::move(completion));
}

} // namespace webview2_fake
