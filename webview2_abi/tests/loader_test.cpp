// The production loading path: WebView2Loader.dll by full path from our module's folder. The
// build puts the fake's stand-in DLL beside this test executable.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/fake_fixture.hpp"
#include "webview2_abi/loader.hpp"

namespace webview2_fake::testing {
namespace {

// The process id keeps test runs going on at the same time apart: process 4120 gets
// webview2_loader_test_4120 under the temp path. The caller removes the folder.
std::filesystem::path empty_temp_folder() {
    wchar_t base[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, base);
    auto folder = std::filesystem::path(base) /
                  ("webview2_loader_test_" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(folder);
    return folder;
}

TEST(WebView2Loader, FindsTheLoaderBesideOurOwnModule) {
    auto folder = webview2_abi::own_module_folder();
    ASSERT_TRUE(folder.has_value());
    // Checked before any loading, so that a build which failed to place the DLL is reported as
    // that and not as a loader error further down.
    ASSERT_TRUE(std::filesystem::exists(*folder / webview2_abi::loader_file_name))
        << "the stand-in loader was not built beside the test";

    auto table = webview2_abi::active_loader();
    ASSERT_TRUE(table.has_value()) << std::hex << table.error();
    LPWSTR version = nullptr;
    ASSERT_EQ(table->get_available_browser_version(nullptr, &version), S_OK);
    EXPECT_EQ(std::wstring(version), L"143.0.3650.58");
    CoTaskMemFree(version);
}

// Loads through an explicit folder rather than active_loader, then reads the object count from the
// loaded DLL itself, so the numbers below belong to that module.
TEST(WebView2Loader, TheStandInLoaderRunsAFakeRuntimeOfItsOwn) {
    auto folder = webview2_abi::own_module_folder();
    ASSERT_TRUE(folder.has_value());
    auto loaded = webview2_abi::load_loader_from_folder(*folder);
    ASSERT_TRUE(loaded.has_value()) << std::hex << loaded.error();
    // GetModuleHandleW finds only a module that is already loaded and takes no reference, so this
    // needs no matching FreeLibrary.
    HMODULE module = GetModuleHandleW(webview2_abi::loader_file_name);
    ASSERT_NE(module, nullptr);
    auto live_objects = reinterpret_cast<long (*)()>(
        reinterpret_cast<void*>(GetProcAddress(module, "WebView2FakeLiveObjects")));
    ASSERT_NE(live_objects, nullptr);

    Completion done;
    ComPtr<ICoreWebView2Environment> environment;
    ASSERT_EQ(start_environment(loaded->table(), done, environment), S_OK);
    MSG message;
    // Completion is awaited by pumping this thread's messages. The bound of 500 rounds, each
    // sleeping at least briefly, turns a completion that never comes into a failed assertion below
    // instead of a hang.
    for (int i = 0; i < 500 && !done.called; ++i) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&message);
        }
        Sleep(1);
    }
    ASSERT_TRUE(done.called);
    EXPECT_EQ(done.code, S_OK);
    // The one live object is the environment held by the ComPtr; the drop to 0 after Reset shows
    // that nothing else still keeps it alive.
    EXPECT_EQ(live_objects(), 1);
    environment.Reset();
    EXPECT_EQ(live_objects(), 0);
}

// The library that holds our code finds the loader in its own folder, whatever the process's
// executable is, and a missing loader there is ERROR_MOD_NOT_FOUND through the same path.
TEST(WebView2Loader, TheLibraryHoldingOurCodeLooksInItsOwnFolder) {
    const auto tests = webview2_abi::own_module_folder();
    ASSERT_TRUE(tests.has_value());
    struct Case {
        const char* name;
        std::filesystem::path library;
        HRESULT version_result;
    };
    // Both libraries export the same probes and differ in what lies beside them. The second case
    // expects 0x8007007E, which is Win32 error 126 wrapped as an HRESULT.
    const Case cases[] = {
        {"beside the loader", *tests / "probe_with_loader" / "webview2_loader_probe_with.dll",
         S_OK},
        {"without the loader", *tests / "probe_without_loader" / "webview2_loader_probe.dll",
         HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HMODULE library = LoadLibraryW(c.library.c_str());
        ASSERT_NE(library, nullptr) << GetLastError();
        using Probe = HRESULT (*)(wchar_t*, size_t);
        auto folder_of = reinterpret_cast<Probe>(
            reinterpret_cast<void*>(GetProcAddress(library, "probe_module_folder")));
        auto version_of = reinterpret_cast<Probe>(
            reinterpret_cast<void*>(GetProcAddress(library, "probe_browser_version")));
        ASSERT_NE(folder_of, nullptr);
        ASSERT_NE(version_of, nullptr);

        // Sizes passed to the probes count wchar_t elements, not bytes, and must be above zero
        // because the probe writes a terminator at size - 1.
        wchar_t text[MAX_PATH] = {};
        ASSERT_EQ(folder_of(text, MAX_PATH), S_OK);
        EXPECT_EQ(std::filesystem::path(text), c.library.parent_path());
        wchar_t version[64] = {};
        EXPECT_EQ(version_of(version, 64), c.version_result);
        // On failure the probe leaves the buffer untouched, so there is a version to compare only
        // in the successful case.
        if (c.version_result == S_OK) {
            EXPECT_EQ(std::wstring(version), L"143.0.3650.58");
        }
        // Unloading comes after the last call through folder_of and version_of, since both point
        // into the library.
        FreeLibrary(library);
    }
}

TEST(WebView2Loader, AMissingLoaderIsModuleNotFound) {
    const auto folder = empty_temp_folder();
    auto loaded = webview2_abi::load_loader_from_folder(folder);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
    std::filesystem::remove_all(folder);
}

TEST(WebView2Loader, AnOverrideTableIsAnsweredInsteadOfLoading) {
    webview2_abi::LoaderTable table;
    // A lambda without captures converts to a plain function pointer, which lets the table store
    // it and the last check compare it.
    table.get_available_browser_version = [](PCWSTR, LPWSTR* version) -> HRESULT {
        *version = nullptr;
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    };
    webview2_abi::set_loader_override(table);
    auto active = webview2_abi::active_loader();
    // The override outlives this test unless cleared, so it is reset before the assertions: a
    // failing ASSERT returns at once and would leave it set for later tests.
    webview2_abi::set_loader_override(std::nullopt);
    ASSERT_TRUE(active.has_value());
    EXPECT_EQ(active->get_available_browser_version, table.get_available_browser_version);
}

} // namespace
} // namespace webview2_fake::testing
