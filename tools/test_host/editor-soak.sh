#!/usr/bin/env bash
# The editor's long soak, outside the test suite: the suite's soak cases of the built plug-in
# under Wine with the page in headless Chromium, 10 minutes of telemetry with the editor open
# and 500 open/close cycles, printing the readings at the start and the end (the runtime's
# live objects, the process's handles, the page's script heap) and whether each case held.
# Needs the Windows build of test_host_e2e_editor_soak_test.
#
#   tools/test_host/editor-soak.sh [seconds of telemetry] [cycles]   (default 600 and 500)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
seconds="${1:-600}"
cycles="${2:-500}"
source "$root/scripts/wine-env.sh"
wine_start
trap wine_stop EXIT
cd "$root/build/windows/tools/test_host"
QUORVANE_SOAK_SECONDS="$seconds" QUORVANE_EDITOR_CYCLES="$cycles" \
    node "$root/tools/browser_relay/relay.mjs" -- wine test_host_e2e_editor_soak_test.exe \
    --gtest_filter='EditorSoak.*' </dev/null |
    grep -E '^(figure:|\[       OK \]|\[  FAILED  \]|.*Failure$|Expected|  Actual|Which is)'
