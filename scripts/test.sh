#!/usr/bin/env bash
# Builds both presets and runs every test: the native build under the sanitizers, the Windows
# build under Wine (on a private X server), then the editor page's tests. Installs missing
# Debian packages first.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
# Every C and C++ file as clang-format leaves it, before anything is built.
scripts/check-format.sh

jobs=$(nproc)

cmake --preset linux >/dev/null
cmake --build --preset linux -j "$jobs"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"

source scripts/wine-env.sh
trap wine_stop EXIT
wine_start

status=0
echo "== native tests (AddressSanitizer, UndefinedBehaviorSanitizer)"
ctest --preset linux -j "$jobs" || status=1
echo "== Windows tests (Wine)"
# Under Wine, a process whose first window is created while many other processes start at the
# same moment now and then cannot create any window for its whole life (CreateWindowExW fails
# with error 0). Such a run is repeated; a test that fails for real fails every time.
ctest --preset windows -j "$jobs" --repeat until-pass:3 || status=1
echo "== editor page tests (Node, headless Chromium)"
sh editor/scripts/test.sh || status=1
exit $status
