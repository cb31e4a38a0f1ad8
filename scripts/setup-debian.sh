#!/usr/bin/env bash
# Installs what building and testing Quorvane needs on Debian 12. Run as root. Does nothing
# when every package is already there.
set -euo pipefail

packages=(
    cmake ninja-build g++ clang-format-14 python3 unzip
    g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
    wine wine64
    googletest libbenchmark-dev
    nlohmann-json3-dev libfmt-dev zlib1g-dev
    xvfb xauth chromium fonts-noto-cjk
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

# The editor page's toolchain needs Node 20.19 or later (Debian 12's own nodejs is older).
node_ok() {
    command -v node >/dev/null 2>&1 &&
        node -e 'const [a, b] = process.versions.node.split(".").map(Number);
                 process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)'
}
if ! node_ok; then
    echo "setup-debian.sh: the editor page needs Node.js 20.19 or later with npm on PATH" >&2
    exit 1
fi

if ((${#missing[@]} == 0)); then
    exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
    echo "setup-debian.sh: missing packages (${missing[*]}); run as root to install them" >&2
    exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
