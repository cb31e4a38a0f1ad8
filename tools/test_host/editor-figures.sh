#!/usr/bin/env bash
# Speed figures of the running editor of the built plug-in under Wine with the page in headless
# Chromium (a benchmark, not a test), while audio runs in real time: the main thread's time per
# second on editor work, the ExecuteScript calls per second and per telemetry snapshot, and the
# time from an audio block to the page having drawn its level (median over some fifty steps of
# the input level). Needs the Windows build of test_host_e2e_editor_figures_test; takes about a
# minute.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$root/scripts/wine-env.sh"
wine_start
trap wine_stop EXIT
cd "$root/build/windows/tools/test_host"
node "$root/tools/browser_relay/relay.mjs" -- wine test_host_e2e_editor_figures_test.exe \
    --gtest_also_run_disabled_tests --gtest_filter='EditorFigures.*' </dev/null | grep '^figure:'
