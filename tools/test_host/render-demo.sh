#!/usr/bin/env bash
# Renders the demo signal (2 s of 110 Hz + 1 kHz, peaking near +2.9 dBFS) through the built
# plug-in with our own CLAP host under Wine, and prints where the output went and its peak and
# RMS levels. Run scripts/build.sh first.
#
#   tools/test_host/render-demo.sh [output.wav] [--param <id|name>=<text|norm:value>]...
#
# QUORVANE_BUILD_DIR chooses the build tree (default build/windows).
set -euo pipefail
cd "$(dirname "$0")/../.."

build_dir="${QUORVANE_BUILD_DIR:-build/windows}"
host_exe="$build_dir/tools/test_host/quorvane_test_host.exe"
plugin="$build_dir/plugin/Quorvane.clap"
output="$build_dir/demo-render.wav"
if [[ $# -gt 0 && "$1" != --* ]]; then
    output="$1"
    shift
fi
for file in "$host_exe" "$plugin"; do
    if [[ ! -f "$file" ]]; then
        echo "error: $file is missing; run scripts/build.sh first" >&2
        exit 1
    fi
done
mkdir -p "$(dirname "$output")"

source scripts/wine-env.sh
trap wine_stop EXIT
wine_start

# Wine sees the Unix file system as drive Z:.
absolute_output="$(cd "$(dirname "$output")" && pwd)/$(basename "$output")"
wine "$host_exe" render --plugin "Z:$(pwd)/$plugin" --demo --out "Z:$absolute_output" "$@"
echo "Rendered file: $absolute_output"

wine_stop
trap - EXIT
