#!/usr/bin/env bash
# Builds the Windows plug-in (build/windows/plugin/Quorvane.clap) with its tools and tests, then
# renders a short demo signal through the built plug-in with our own CLAP host under Wine and
# prints where the output went and its levels. Installs missing Debian packages first.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
cmake --preset windows >/dev/null
cmake --build --preset windows
echo "Plug-in: $(pwd)/build/windows/plugin/Quorvane.clap"
tools/test_host/render-demo.sh
