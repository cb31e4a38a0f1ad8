#!/usr/bin/env bash
# Screenshots of the running editor of the built plug-in (build/windows/plugin/Quorvane.clap),
# opened by the test host under Wine with the page in headless Chromium: English and Japanese,
# display scales 1, 1.5 and 2. Needs the Windows build of test_host_e2e_editor_screenshots_test.
#
#   tools/test_host/editor-screenshots.sh [output folder]   (default build/windows/screenshots)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="$(realpath -m "${1:-$root/build/windows/screenshots}")"
source "$root/scripts/wine-env.sh"
wine_start
trap wine_stop EXIT
mkdir -p "$out"
cd "$root/build/windows/tools/test_host"
QUORVANE_SCREENSHOT_DIR="Z:$out" node "$root/tools/browser_relay/relay.mjs" -- \
    wine test_host_e2e_editor_screenshots_test.exe --gtest_also_run_disabled_tests \
    --gtest_filter='EditorScreenshots.*' </dev/null
ls -1 "$out"/editor-*.png
