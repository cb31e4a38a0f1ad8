#!/usr/bin/env bash
# Builds the Windows plug-in (build/windows). Installs missing Debian packages first.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
cmake --preset windows >/dev/null
cmake --build --preset windows
