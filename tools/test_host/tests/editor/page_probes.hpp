#pragma once
// Scripts the editor's long runs and figures evaluate in the page to read what a user cannot
// see: how many telemetry snapshots arrived and when, and how many elements the page holds.

namespace quorvane::test_host::e2e {

// Counts the telemetry snapshots the page receives from now on, in
// `window.__probeSnapshots` (arrival times, wall-clock milliseconds, in
// `window.__probeSnapshotTimes` once `window.__probeKeepTimes` is true). Answers false before
// the page's bridge exists. Installing it again keeps the first count.
inline constexpr char k_count_snapshots[] = R"((() => {
    const internals = window.__VEXA_INTERNALS__;
    if (!internals) return false;
    if (window.__probeSnapshots === undefined) {
        const run = internals.runCallback;
        window.__probeSnapshots = 0;
        window.__probeSnapshotTimes = [];
        window.__probeKeepTimes = false;
        internals.runCallback = (id, data) => {
            if (data?.message?.type === 'quorvane.telemetry.v1') {
                window.__probeSnapshots += 1;
                if (window.__probeKeepTimes) {
                    window.__probeSnapshotTimes.push(performance.timeOrigin + performance.now());
                }
            }
            return run(id, data);
        };
    }
    return true;
})())";

inline constexpr char k_snapshot_count[] = "window.__probeSnapshots ?? null";

// Counts the changes of the waveform's status (active, bypassed, inactive) from now on, in
// `window.__probeStatusChanges`: a page that went stale for a moment has dropped its history.
// Answers false before the waveform exists.
inline constexpr char k_count_status_changes[] = R"((() => {
    const view = document.querySelector('[data-testid=waveform-view]');
    if (!view) return false;
    if (window.__probeStatusChanges === undefined) {
        window.__probeStatusChanges = 0;
        new MutationObserver((changes) => { window.__probeStatusChanges += changes.length; })
            .observe(view, { attributes: true, attributeFilter: ['data-status'] });
    }
    return true;
})())";

inline constexpr char k_status_changes[] = "window.__probeStatusChanges ?? null";

// The elements in the page's document.
inline constexpr char k_element_count[] = "document.getElementsByTagName('*').length";

} // namespace quorvane::test_host::e2e
