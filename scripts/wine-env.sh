# Sourced by the scripts that run Windows programs: one quiet Wine prefix per checkout and
# a persistent wine server, so that each test start costs milliseconds instead of seconds.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX="${WINEPREFIX:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/wineprefix}"

wine_start() {
    mkdir -p "$WINEPREFIX"
    # A server already running for this prefix (an earlier wine_start) answers 2: keep it.
    wineserver -p || true
    # The first program run creates the prefix; waiting for it here keeps parallel tests
    # from racing on that and from spending their time-outs on it.
    wine cmd /c exit >/dev/null 2>&1 || true
    # Without a desktop process alive, Wine processes that create their first window at the
    # same moment (parallel tests) can fail window creation for their whole life.
    (wine explorer.exe /desktop=Default >/dev/null 2>&1 &)
    sleep 1
}

wine_stop() {
    wineserver -k 2>/dev/null || true
}
