// The drop target driven directly with a hand-made data object: what reaches the drop
// handler, and that every storage medium read is given back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <ole2.h>
#include <shlobj.h>

#include <atomic>
#include <cstring>

#include "platform/win32/view_state.hpp"

namespace velm::webview2 {
namespace {

// Counts the releases of the media it is attached to (ReleaseStgMedium calls Release on it
// instead of freeing the memory itself).
class ReleaseCounter final : public IUnknown {
public:
    // Hands out no interface at all, not even IUnknown. The out pointer is cleared before the
    // failure is returned, as COM requires, so a caller is not left with a stale pointer.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) noexcept override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The count starts at 0 instead of the usual 1, so it equals the number of media still out.
    // Nothing is deleted when Release brings it back to 0, because the counter is a plain member
    // of the data object.
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return --references; }
    std::atomic<long> references{0};
};

// A data object with either a file list (CF_HDROP) or text only.
class TestDataObject final : public IDataObject {
public:
    // With has_files false the list is ignored: GetData and QueryGetData both answer
    // DV_E_FORMATETC, which is how the tests model a text drag.
    explicit TestDataObject(std::vector<std::wstring> files, bool has_files = true)
        : files_(std::move(files))
        , has_files_(has_files) {}

    // Skips AddRef on success because the counts below are constants and do not control the
    // lifetime.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDataObject)) {
            *out = static_cast<IDataObject*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed counts: the object lives on the test's stack and no Release deletes it. A pointer kept
    // beyond the test body would dangle.
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return 2; }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return 1; }

    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) noexcept override {
        // Counted before the format check, so refused reads are included in the number as well.
        ++get_data_calls;
        // tymed is a bit mask of the media the caller accepts, so the test is for the HGLOBAL bit
        // and not for equality.
        if (!has_files_ || format->cfFormat != CF_HDROP || (format->tymed & TYMED_HGLOBAL) == 0) {
            return DV_E_FORMATETC;
        }
        // Starts at 1 for the extra null that ends the whole list; each name then adds its length
        // plus its own null. The paths C:\one.wav (10) and D:\two é.wav (12) give 1 + 11 + 13 = 25
        // characters. An empty list still gets its closing null.
        std::size_t characters = 1;
        for (const auto& file : files_) {
            characters += file.size() + 1;
        }
        const std::size_t bytes = sizeof(DROPFILES) + characters * sizeof(wchar_t);
        // GHND makes the block movable and zero-filled. Movable memory has to be locked before it
        // is written, and the zero fill covers the DROPFILES fields that are not set below.
        HGLOBAL memory = GlobalAlloc(GHND, bytes);
        auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
        // pFiles is the byte offset from the start of the structure to the first name, here
        // directly behind the header.
        drop->pFiles = sizeof(DROPFILES);
        // Marks the names as wide characters; without it the list would be read as ANSI text.
        drop->fWide = TRUE;
        auto* names = reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(drop) + sizeof(DROPFILES));
        for (const auto& file : files_) {
            // The copy includes the null of the name, and the pointer then moves past it, so the
            // next name starts right behind. After the last name it stands on the slot reserved
            // for the closing null.
            std::memcpy(names, file.c_str(), (file.size() + 1) * sizeof(wchar_t));
            names += file.size() + 1;
        }
        *names = L'\0';
        GlobalUnlock(memory);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = memory;
        medium->pUnkForRelease = &counter;
        // Pairs with the Release that ReleaseStgMedium makes. A medium that is not given back
        // leaves the count above 0, which the tests check.
        counter.AddRef();
        // Remembered because this object stays the owner of the block and has to free it in its
        // destructor.
        memory_handed_out.push_back(memory);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) noexcept override {
        return E_NOTIMPL;
    }
    // Looks at the clipboard format alone; unlike GetData it does not test tymed.
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) noexcept override {
        return has_files_ && format->cfFormat == CF_HDROP ? S_OK : DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) noexcept override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) noexcept override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) noexcept override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) noexcept override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) noexcept override { return E_NOTIMPL; }

    ~TestDataObject() {
        // With pUnkForRelease set, ReleaseStgMedium leaves the memory to its owner.
        for (HGLOBAL memory : memory_handed_out) {
            GlobalFree(memory);
        }
    }

    int get_data_calls = 0;
    ReleaseCounter counter;
    std::vector<HGLOBAL> memory_handed_out;

private:
    std::vector<std::wstring> files_;
    bool has_files_;
};

// Gives each test a real window and a drop target whose handler records the events in order. The
// tests call the IDropTarget methods themselves, so no OLE drag loop is involved.
class DropTargetTest : public testing::Test {
protected:
    void SetUp() override {
        // STATIC is a system window class, so nothing needs registering. The window is created
        // without WS_VISIBLE and stays hidden; it is needed for its handle and its coordinates.
        window_ = CreateWindowExW(0, L"STATIC", L"drop", WS_POPUP, 100, 50, 200, 200, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
        // A fatal failure here skips the test body, but TearDown still runs, which is why it
        // checks the window for null.
        ASSERT_NE(window_, nullptr) << GetLastError();
        // The handler captures the fixture, so the target must not call it after the fixture is
        // gone. It sits in a shared_ptr so that a test can count its owners.
        handler_ = std::make_shared<DropHandler>([this](const DropEvent& event) {
            events_.push_back(event);
            return true;
        });
        target_ = win32::make_drop_target(window_, handler_);
    }
    void TearDown() override {
        // The target is released while its window still exists.
        target_.Reset();
        if (window_ != nullptr) {
            DestroyWindow(window_);
        }
    }

    // A screen point 30, 20 inside the window's client area.
    POINTL inside() const {
        // The drop target methods take screen coordinates. For a frameless popup at 100, 50 the
        // client point 30, 20 becomes 130, 70 on the screen.
        POINT client{30, 20};
        ClientToScreen(window_, &client);
        return {client.x, client.y};
    }

    HWND window_ = nullptr;
    std::vector<DropEvent> events_;
    std::shared_ptr<DropHandler> handler_;
    win32::ComPtr<IDropTarget> target_;
};

// Each starting effect differs from what a file drag or a refusal would write: MOVE must survive
// DragEnter, while COPY must be overwritten with NONE by DragOver. Leave and drop still return
// S_OK, but produce no event.
TEST_F(DropTargetTest, TextOnlyCallsNoHandler) {
    TestDataObject text({}, false);
    DWORD effect = DROPEFFECT_MOVE;
    EXPECT_EQ(target_->DragEnter(&text, 0, inside(), &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_MOVE)); // unchanged
    effect = DROPEFFECT_COPY;
    EXPECT_EQ(target_->DragOver(0, inside(), &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_EQ(target_->DragLeave(), S_OK);
    EXPECT_EQ(target_->Drop(&text, 0, inside(), &effect), S_OK);
    EXPECT_TRUE(events_.empty());
}

// Follows one whole file drag. The non-ASCII letter and the space in the second path show that the
// names pass through as wide text.
TEST_F(DropTargetTest, TwoFilesEnterMoveAndDropWithBothPaths) {
    TestDataObject files({L"C:\\one.wav", L"D:\\two \u00e9.wav"});
    DWORD effect = DROPEFFECT_NONE;
    ASSERT_EQ(target_->DragEnter(&files, 0, inside(), &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
    // Reset so that the COPY expected next must have been written by DragOver and is not left over
    // from DragEnter.
    effect = DROPEFFECT_NONE;
    EXPECT_EQ(target_->DragOver(0, inside(), &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
    EXPECT_EQ(target_->DragOver(0, inside(), &effect), S_OK);
    EXPECT_EQ(target_->Drop(&files, 0, inside(), &effect), S_OK);

    const std::vector<std::filesystem::path> both{L"C:\\one.wav", L"D:\\two \u00e9.wav"};
    // One enter, two overs and one drop.
    ASSERT_EQ(events_.size(), 4u);
    EXPECT_EQ(events_[0].kind, DropEvent::Kind::Enter);
    EXPECT_EQ(events_[0].paths, both);
    // The event holds client coordinates: the target has turned the screen point from inside()
    // back into 30, 20.
    EXPECT_EQ(events_[0].x, 30);
    EXPECT_EQ(events_[0].y, 20);
    EXPECT_EQ(events_[1].kind, DropEvent::Kind::Over);
    EXPECT_EQ(events_[2].kind, DropEvent::Kind::Over);
    EXPECT_EQ(events_[3].kind, DropEvent::Kind::Drop);
    EXPECT_EQ(events_[3].paths, both);
    // Each medium read (once on enter, once on drop) was given back.
    EXPECT_EQ(files.get_data_calls, 2);
    EXPECT_EQ(files.counter.references.load(), 0);
}

// A leave is reported only if a file drag came in before it, so the target must remember between
// calls what kind of drag is under way.
TEST_F(DropTargetTest, LeaveOnlyAfterAFileDrag) {
    EXPECT_EQ(target_->DragLeave(), S_OK);
    EXPECT_TRUE(events_.empty());

    TestDataObject files({L"C:\\a.txt"});
    DWORD effect = DROPEFFECT_NONE;
    target_->DragEnter(&files, 0, inside(), &effect);
    EXPECT_EQ(target_->DragLeave(), S_OK);
    // The enter and the leave of the file drag; the leave before it added nothing.
    ASSERT_EQ(events_.size(), 2u);
    EXPECT_EQ(events_[1].kind, DropEvent::Kind::Leave);
    EXPECT_EQ(files.counter.references.load(), 0);

    // The next drag carries text only: nothing of the file drag before it lingers.
    TestDataObject text({}, false);
    target_->DragEnter(&text, 0, inside(), &effect);
    // Set to COPY so that a target still treating the drag as files would be noticed.
    effect = DROPEFFECT_COPY;
    target_->DragOver(0, inside(), &effect);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    target_->DragLeave();
    EXPECT_EQ(events_.size(), 2u);
}

// The two owners are the fixture and the target. The count falling to 1 shows that the target was
// destroyed and gave up its share of the handler.
TEST_F(DropTargetTest, LastReleaseFreesTheTargetAndItsHandler) {
    EXPECT_EQ(handler_.use_count(), 2);
    target_.Reset();
    EXPECT_EQ(handler_.use_count(), 1);
}

// Both methods that take a data object must return E_INVALIDARG for null, before the handler is
// called.
TEST_F(DropTargetTest, NullDataObjectIsRefusedWithoutTakingTheProcessDown) {
    DWORD effect = DROPEFFECT_NONE;
    EXPECT_EQ(target_->DragEnter(nullptr, 0, inside(), &effect), E_INVALIDARG);
    EXPECT_EQ(target_->Drop(nullptr, 0, inside(), &effect), E_INVALIDARG);
    EXPECT_TRUE(events_.empty());
}

} // namespace
} // namespace velm::webview2
