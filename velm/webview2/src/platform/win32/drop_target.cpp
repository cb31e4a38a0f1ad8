// The OLE drop target that reports file drags to the builder's drop handler instead of to the
// page. Registered on every window inside the container, only when a drop handler is set.

#include <ole2.h>
#include <shellapi.h>

#include <atomic>

#include "platform/win32/view_state.hpp"
#include "vartel_log/log.hpp"
#include "webview2_abi/callback.hpp"

namespace velm::webview2::win32 {

namespace {

constexpr const char* k_target = "velm::webview2::drop_target";

// The file list of a data object, or nothing when it carries none. The storage medium is
// released in every case.
std::optional<std::vector<std::filesystem::path>> read_file_list(IDataObject* data) {
    // Asks for the file list in global memory; -1 as the index means the whole content, not one
    // page of it.
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (FAILED(data->GetData(&format, &medium))) {
        return std::nullopt;
    }
    std::optional<std::vector<std::filesystem::path>> paths;
    if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal != nullptr) {
        if (auto* drop = static_cast<HDROP>(GlobalLock(medium.hGlobal)); drop != nullptr) {
            // From here an empty list differs from no list: a locked medium with zero names still
            // counts as a file drag.
            paths.emplace();
            // The index 0xFFFFFFFF asks for the number of files, not for a name.
            const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
            for (UINT index = 0; index < count; ++index) {
                // The length leaves out the terminator, but the copy call counts it. For
                // "C:\a.txt" the length is 8 and the call gets 9, with the final null landing on
                // the string's own terminator.
                const UINT length = DragQueryFileW(drop, index, nullptr, 0);
                std::wstring name(length, L'\0');
                DragQueryFileW(drop, index, name.data(), length + 1);
                paths->emplace_back(std::move(name));
            }
            GlobalUnlock(medium.hGlobal);
        }
    }
    ReleaseStgMedium(&medium);
    return paths;
}

// Forwards one window's OLE drag callbacks to the shared drop handler. DragEnter decides whether
// the drag carries files and records that in `inside_` and `effect_`; DragOver, DragLeave and Drop
// follow that decision, so the handler hears nothing of other drags. Its lifetime is the COM
// reference count.
class DropTarget final : public IDropTarget {
public:
    DropTarget(HWND window, std::shared_ptr<DropHandler> handler) noexcept
        : window_(window)
        , handler_(std::move(handler)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropTarget)) {
            *out = static_cast<IDropTarget*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override {
        return references_.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        // fetch_sub returns the old count, so 1 gives `left` 0 and deletes the object. `left` is a
        // local because no member may be read after that.
        const ULONG left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL point,
                                        DWORD* effect) noexcept override {
        if (data == nullptr) {
            // OLE never does this; a broken drag source must not take the host down.
            VARTEL_LOG_ERROR(k_target, "Received null IDataObject");
            return E_INVALIDARG;
        }
        const POINT at = client_point(point);
        auto paths = guarded_read(data);
        if (!paths) {
            end_drag(); // not a file drag: whatever an earlier drag left is over
            return S_OK;
        }
        notify(DropEvent{DropEvent::Kind::Enter, std::move(*paths), at.x, at.y});
        if (effect != nullptr) {
            *effect = DROPEFFECT_COPY;
        }
        // Kept for DragOver, which receives no data object and repeats this effect for the rest of
        // the drag.
        effect_ = DROPEFFECT_COPY;
        inside_ = true;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL point, DWORD* effect) noexcept override {
        // Over events carry only a position; the paths were sent with Enter.
        if (inside_) {
            const POINT at = client_point(point);
            notify(DropEvent{DropEvent::Kind::Over, {}, at.x, at.y});
        }
        if (effect != nullptr) {
            *effect = effect_;
        }
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE DragLeave() noexcept override {
        // Leave is sent only after an Enter. OLE passes no position here, hence the zeros.
        if (inside_) {
            notify(DropEvent{DropEvent::Kind::Leave, {}, 0, 0});
        }
        end_drag();
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL point,
                                   DWORD* /*effect*/) noexcept override {
        if (data == nullptr) {
            // OLE never does this; a broken drag source must not take the host down.
            VARTEL_LOG_ERROR(k_target, "Received null IDataObject");
            return E_INVALIDARG;
        }
        // The list is read again from this call's data object. If that fails, the handler still
        // gets a Drop, with no paths, so it learns that the drag has ended.
        if (inside_) {
            const POINT at = client_point(point);
            auto paths = guarded_read(data);
            notify(DropEvent{DropEvent::Kind::Drop,
                             paths ? std::move(*paths) : std::vector<std::filesystem::path>{}, at.x,
                             at.y});
        }
        end_drag();
        return S_OK;
    }

private:
    // Private, so the object cannot live on the stack or be deleted from outside; Release is the
    // way to destroy it.
    ~DropTarget() = default;

    // The flag and the effect describe the drag in progress only.
    void end_drag() noexcept {
        inside_ = false;
        effect_ = DROPEFFECT_NONE;
    }

    // OLE reports screen coordinates. With the client area's corner at (100, 50), the point (130,
    // 70) becomes (30, 20).
    POINT client_point(POINTL point) const noexcept {
        POINT at{point.x, point.y};
        ScreenToClient(window_, &at);
        return at;
    }

    // The callers are noexcept, so an exception such as running out of memory would end the
    // process. It counts as a drag without files instead.
    static std::optional<std::vector<std::filesystem::path>> guarded_read(IDataObject* data) {
        try {
            return read_file_list(data);
        } catch (...) {
            return std::nullopt;
        }
    }

    // Stops exceptions from the handler here, since the OLE callbacks that call this are noexcept.
    void notify(const DropEvent& event) noexcept {
        try {
            (*handler_)(event);
        } catch (const std::exception& error) {
            VARTEL_LOG_ERROR(k_target, "drop handler failed: {}", error.what());
        } catch (...) {
            VARTEL_LOG_ERROR(k_target, "drop handler failed");
        }
    }

    // Starts at 1 for the creator, which is why make_drop_target adopts the pointer.
    std::atomic<ULONG> references_{1};
    HWND window_;
    std::shared_ptr<DropHandler> handler_;
    DWORD effect_ = DROPEFFECT_NONE;
    bool inside_ = false;
};

struct Enumeration {
    std::shared_ptr<DropHandler> handler;
    std::vector<RegisteredDropTarget> registered;
};

// Returns TRUE on every path, because FALSE would stop the enumeration and leave the remaining
// windows without a target.
BOOL CALLBACK register_one(HWND window, LPARAM data) noexcept {
    auto& enumeration = *reinterpret_cast<Enumeration*>(data);
    // A window can have one drop target, so an existing one is removed before registering. Only an
    // invalid window is skipped; having no earlier target is no obstacle.
    if (RevokeDragDrop(window) == DRAGDROP_E_INVALIDHWND) {
        return TRUE;
    }
    try {
        ComPtr<IDropTarget> target = make_drop_target(window, enumeration.handler);
        if (target && SUCCEEDED(RegisterDragDrop(window, target.Get()))) {
            // Only windows that accepted their target are listed, each with a reference of its own
            // beside the one OLE holds.
            enumeration.registered.push_back({window, std::move(target)});
        }
    } catch (...) {
        // out of memory: this window keeps no target
    }
    return TRUE;
}

} // namespace

ComPtr<IDropTarget> make_drop_target(HWND window, std::shared_ptr<DropHandler> handler) {
    return webview2_abi::adopt<IDropTarget>(new DropTarget(window, std::move(handler)));
}

// Covers the child windows that exist now, at every depth, but not the container itself. The
// calling thread needs OleInitialize first, otherwise each registration fails and the list comes
// back empty.
std::vector<RegisteredDropTarget> register_drop_targets(HWND container,
                                                        std::shared_ptr<DropHandler> handler) {
    Enumeration enumeration{std::move(handler), {}};
    // EnumChildWindows returns only after the last callback, so a pointer to this local is valid
    // throughout.
    EnumChildWindows(container, &register_one, reinterpret_cast<LPARAM>(&enumeration));
    return std::move(enumeration.registered);
}

} // namespace velm::webview2::win32
