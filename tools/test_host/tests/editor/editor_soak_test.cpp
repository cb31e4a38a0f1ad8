// Long runs of the editor of the built plug-in: a minute of telemetry with the editor open
// while audio plays in real time, and the editor opened and closed again and again. Nothing
// may grow: the stand-in runtime's live objects, the process's handles, and what the page's
// heap holds after a full collection (script values and bytes) and its document's elements.
//
// QUORVANE_SOAK_SECONDS (60) and QUORVANE_EDITOR_CYCLES (50) set the lengths; editor-soak.sh
// runs both much longer. Each test prints its readings as "figure:" lines.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "editor_session.hpp"
#include "page_probes.hpp"
#include "realtime_audio.hpp"

namespace quorvane::test_host::e2e {
namespace {

int length_from_environment(const char* name, int fallback) {
    const char* text = std::getenv(name);
    const int value = text != nullptr ? std::atoi(text) : 0;
    return value > 0 ? value : fallback;
}

// The process's open handles. Wine answers GetProcessHandleCount with 0, so there they are
// counted in the system's handle list instead.
unsigned long process_handles() {
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0) {
        return count;
    }
    // The system's handle list: a count (padded to a pointer's size), then an entry each.
    struct Entry {
        ULONG process;
        BYTE type;
        BYTE flags;
        USHORT handle;
        void* object;
        ACCESS_MASK access;
    };
    using Query = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
    constexpr ULONG system_handle_information = 16;
    const auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    std::vector<unsigned char> buffer(1 << 20);
    ULONG needed = 0;
    while (query != nullptr && query(system_handle_information, buffer.data(),
                                     static_cast<ULONG>(buffer.size()), &needed) != 0) {
        if (buffer.size() >= (1u << 28)) {
            return 0;
        }
        buffer.resize(buffer.size() * 2);
    }
    if (query == nullptr) {
        return 0;
    }
    ULONG entries = 0;
    std::memcpy(&entries, buffer.data(), sizeof entries);
    const auto* entry = reinterpret_cast<const Entry*>(buffer.data() + sizeof(void*));
    unsigned long own = 0;
    for (ULONG i = 0; i < entries; ++i) {
        own += entry[i].process == GetCurrentProcessId() ? 1 : 0;
    }
    return own;
}

// What must stay flat.
struct Footprint {
    long live_objects = -1;
    unsigned long handles = 0;
    double script_heap = -1; // bytes after a full collection; -1: no page or no answer
    double dom_heap = -1;    // printed only: it varies by hundreds of KB between runs
    long elements = -1;      // in the page's document
    long script_values = -1; // objects, functions, strings, numbers... the page's heap holds
};

void print(const char* when, const Footprint& footprint) {
    std::printf("figure: %s: %ld live objects of the runtime, %lu handles", when,
                footprint.live_objects, footprint.handles);
    if (footprint.script_heap >= 0) {
        std::printf(", page heap %.1f KB script + %.1f KB DOM", footprint.script_heap / 1024.0,
                    footprint.dom_heap / 1024.0);
    }
    if (footprint.script_values >= 0) {
        std::printf(", %ld script values", footprint.script_values);
    }
    if (footprint.elements >= 0) {
        std::printf(", %ld elements", footprint.elements);
    }
    std::printf("\n");
    std::fflush(stdout);
}

// Bounds, from measured runs on a busy machine (see the readings each run prints):
// - live objects: with the page open a channel-data fetch may be in flight (its request,
//   response and deferral), so one reading may see a few more than at rest; the smallest of
//   several readings is taken, and a leak of one object per snapshot would add ~1800 a minute.
// - handles: the same for the sockets and threads that come and go.
// - script values: from the time the waveform's history is full, the page holds the same
//   values within ~100 over a minute; one kept per snapshot would be ~1800 more.
// - script heap bytes: they drift up to ~120 KB over the minute (the waveform's tables reach
//   their final capacity, the engine's code grows as it optimises), so this bound is for
//   leaks of whole snapshots (several KB each); the count above is the fine one.
// - elements: the page at rest shows a fixed set; one element added per snapshot would be
//   ~1800.
constexpr long k_live_object_slack = 4;
constexpr unsigned long k_handle_slack = 16;
constexpr long k_script_value_slack = 400;
constexpr double k_heap_slack_bytes = 256 * 1024;
constexpr long k_element_slack = 16;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

class EditorSoak : public EditorSession {
protected:
    // Five readings a moment apart, with audio going on when `audio` is given (a pause would
    // let the page's telemetry go stale and drop its waveform history). Of the runtime's
    // objects, the handles and the page's elements the smallest reading counts: requests,
    // sockets and a banner come and go, a leak stays. Of the heaps, read with the page open only,
    // the median: a reading now and then catches a snapshot's data in flight.
    Footprint footprint(bool with_page, RealTimeAudio* audio = nullptr, bool count_values = false) {
        Footprint least;
        std::vector<double> script, dom, values;
        // Counting the script values takes a heap snapshot: three readings, not five.
        const int readings = count_values ? 3 : 5;
        for (int reading = 0; reading < readings; ++reading) {
            const long live = stand_in_runtime_live_objects().value_or(-1);
            const unsigned long handles = process_handles();
            least.live_objects = reading == 0 ? live : std::min(least.live_objects, live);
            least.handles = reading == 0 ? handles : std::min(least.handles, handles);
            if (!with_page) {
                pump_until([] { return false; }, 40ms);
                continue;
            }
            // The tap waits for the browser's answer on a thread of its own.
            auto heap = std::async(std::launch::async,
                                   [&] { return tap_->heap(k_page_timeout, count_values); });
            const auto ready = [&] { return heap.wait_for(0s) == std::future_status::ready; };
            if (audio != nullptr) {
                audio->play_until(ready);
            } else {
                pump_until(ready, k_page_timeout + 5s);
            }
            if (const auto answer = heap.get()) {
                script.push_back(answer->script_bytes);
                dom.push_back(answer->dom_bytes);
                values.push_back(static_cast<double>(answer->script_values));
            }
            if (const auto elements = page_value(k_element_count);
                elements && elements->is_number()) {
                const long count = elements->get<long>();
                least.elements = least.elements < 0 ? count : std::min(least.elements, count);
            }
        }
        least.script_heap = median(script);
        least.dom_heap = median(dom);
        least.script_values = static_cast<long>(median(values));
        return least;
    }

    // The readings of a page that keeps showing the audio. Taking them may hold the page's
    // thread long enough for its telemetry to go stale once, which drops the waveform's
    // history; such readings are taken again once the history has filled anew.
    Footprint playing_footprint(RealTimeAudio& audio) {
        Footprint readings;
        for (int attempt = 0; attempt < 3; ++attempt) {
            const auto before = page_value(k_status_changes);
            readings = footprint(true, &audio, true);
            if (before && page_value(k_status_changes) == *before) {
                return readings;
            }
            std::printf("figure: the page went stale while it was measured; measuring again\n");
            audio.play(15s);
        }
        return readings;
    }

    // Opens the editor in the host window and waits until the page listens for telemetry.
    void open(const PluginEditor& editor) { open_in_window(editor, "subscribe_custom_events"); }
};

TEST_F(EditorSoak, TelemetryWithTheEditorOpenGrowsNothing) {
    const int seconds = length_from_environment("QUORVANE_SOAK_SECONDS", 60);
    auto plugin = make_plugin();
    ASSERT_NE(plugin, nullptr);
    RealTimeAudio audio(*plugin, host_, *audio_thread_);
    ASSERT_TRUE(audio.start());
    const auto editor = PluginEditor::of(*plugin);
    ASSERT_TRUE(editor);
    open(*editor);
    ASSERT_TRUE(page_until(k_count_snapshots));
    ASSERT_TRUE(page_until(k_count_status_changes));

    // The waveform keeps 12 s of history: until it is full the page grows by design. A
    // collection at the start lets the browser drop the start-up's code before the first
    // reading rather than during the run.
    (void)page_heap();
    audio.play(15s);
    const auto start = playing_footprint(audio);
    const auto snapshots_before = page_value(k_snapshot_count).value_or(0);
    audio.play(std::chrono::seconds(seconds));
    const auto end = playing_footprint(audio);
    const auto snapshots_after = page_value(k_snapshot_count).value_or(0);
    print("telemetry soak, start", start);
    print("telemetry soak, end", end);
    const double snapshots = snapshots_after.is_number() && snapshots_before.is_number()
                                 ? snapshots_after.get<double>() - snapshots_before.get<double>()
                                 : 0.0;
    std::printf("figure: telemetry soak: %.0f snapshots reached the page in %d s\n", snapshots,
                seconds);

    // The run proves nothing unless telemetry kept coming (a few per second at the very least).
    EXPECT_GE(snapshots, 3.0 * seconds) << "telemetry stopped reaching the page";
    ASSERT_GE(start.live_objects, 0) << "the stand-in runtime answers no count";
    ASSERT_GT(start.handles, 0u) << "the process's handles could not be counted";
    ASSERT_GE(start.script_heap, 0) << "the page's heap could not be read";
    ASSERT_GE(end.script_heap, 0) << "the page's heap could not be read";
    ASSERT_GE(start.elements, 0) << "the page's elements could not be counted";
    ASSERT_GE(start.script_values, 0) << "the page's script values could not be counted";
    ASSERT_GE(end.script_values, 0) << "the page's script values could not be counted";
    EXPECT_LE(end.live_objects, start.live_objects + k_live_object_slack);
    EXPECT_LE(end.handles, start.handles + k_handle_slack);
    EXPECT_LE(end.script_values, start.script_values + k_script_value_slack);
    EXPECT_LE(end.script_heap, start.script_heap + k_heap_slack_bytes);
    EXPECT_LE(end.elements, start.elements + k_element_slack);

    editor->destroy();
    EXPECT_TRUE(pump_until([] { return stand_in_runtime_live_objects() == 0; }))
        << "objects of the runtime still alive: " << stand_in_runtime_live_objects().value_or(-1);
    audio.stop();
}

// Opening and closing again and again, as a user flipping between tracks does: nothing of
// the runtime, no window and no page is left behind by any cycle, the process's handles stay
// as they were after the first cycle, and a page opened late holds no more than an early one.
TEST_F(EditorSoak, ManyOpenCloseCyclesLeaveNothingBehind) {
    const int cycles = length_from_environment("QUORVANE_EDITOR_CYCLES", 50);
    auto plugin = make_plugin();
    ASSERT_NE(plugin, nullptr);
    const auto editor = PluginEditor::of(*plugin);
    ASSERT_TRUE(editor);
    std::size_t pages = 0;
    Footprint first, last;
    std::vector<double> script_heaps, dom_heaps; // of the pages that started
    for (int cycle = 0; cycle < cycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        ASSERT_TRUE(editor->create());
        ASSERT_TRUE(editor->set_parent(*window_)) << plugin_log_text();
        ASSERT_TRUE(editor->show());
        ASSERT_TRUE(pump_until([&] { return tap_->page_count() > pages; }));
        pages = tap_->page_count();
        // Every other cycle closes before the page has asked for anything; the others read
        // the page's heap once it has started.
        if (cycle % 2 == 0) {
            ASSERT_TRUE(pump_until([&] { return page_invoked("subscribe_custom_events"); }));
            if (const auto heap = page_heap()) {
                script_heaps.push_back(heap->script_bytes);
                dom_heaps.push_back(heap->dom_bytes);
            }
        }
        editor->destroy();
        ASSERT_TRUE(pump_until([] { return stand_in_runtime_live_objects() == 0; }))
            << "objects of the runtime still alive: "
            << stand_in_runtime_live_objects().value_or(-1);
        ASSERT_EQ(window_->child_window_count(), 0u);
        // The first cycle loads the runtime and starts what lives as long as the process.
        if (cycle == 1) {
            first = footprint(false);
        }
    }
    last = footprint(false);
    // A page's heap right after its start-up varies from page to page: the first five
    // against the last five.
    const auto of_pages = [&](std::size_t from, std::size_t to, Footprint& footprint) {
        if (script_heaps.size() >= 10) {
            footprint.script_heap =
                median({script_heaps.begin() + from, script_heaps.begin() + to});
            footprint.dom_heap = median({dom_heaps.begin() + from, dom_heaps.begin() + to});
        }
    };
    of_pages(0, 5, first);
    of_pages(script_heaps.size() - 5, script_heaps.size(), last);
    std::printf("figure: open/close cycles: %d\n", cycles);
    print("open/close cycles, after the second (heap: the first five pages)", first);
    print("open/close cycles, after the last (heap: the last five pages)", last);
    if (cycles >= 4) {
        ASSERT_GT(first.handles, 0u) << "the process's handles could not be counted";
        EXPECT_LE(last.handles, first.handles + k_handle_slack);
    }
    if (cycles >= 20) {
        ASSERT_GE(last.script_heap, 0) << "the pages' heaps could not be read";
        EXPECT_LE(last.script_heap, first.script_heap + k_heap_slack_bytes);
    }
}

} // namespace
} // namespace quorvane::test_host::e2e
