#!/bin/sh
# Installs the page's toolchain from the lock file, builds and packs the page, and runs every
# page test: Node's test runner for the pure modules, headless Chromium for the page itself.
# Fails when any step fails. Needs Node 20.19 or later and Debian's chromium.
set -eu
cd "$(dirname "$0")/.."

chromium=${QUORVANE_CHROMIUM:-/usr/lib/chromium/chromium}
if [ ! -x "$chromium" ]; then
    echo "editor tests: $chromium is missing (scripts/setup-debian.sh installs chromium)" >&2
    exit 1
fi

# Never let a package fetch a browser of its own.
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
npm ci --no-audit --no-fund --loglevel=error
npm run --silent build -- --logLevel warn
node scripts/pack-archive.mjs --out dist-archive/quorvane_editor.zip
export QUORVANE_EDITOR_ARCHIVE="$PWD/dist-archive/quorvane_editor.zip"
npm run --silent test:unit
npm run --silent test:browser
