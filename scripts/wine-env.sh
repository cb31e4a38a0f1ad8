# Sourced by the scripts that run Windows programs: one quiet Wine prefix per checkout and
# a persistent wine server, so that each test start costs milliseconds instead of seconds.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX="${WINEPREFIX:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/wineprefix}"

# Wine creates top-level windows only on a display, and the window tests (the editor's parent
# and container windows) need them: each checkout runs its tests on a private X server.
xvfb_start() {
    if [[ -n "${QUORVANE_XVFB_PID:-}" ]]; then
        return
    fi
    local display
    for display in $(seq 90 140); do
        if [[ ! -e /tmp/.X11-unix/X$display && ! -e /tmp/.X$display-lock ]]; then
            break
        fi
    done
    Xvfb ":$display" -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
    QUORVANE_XVFB_PID=$!
    export DISPLAY=":$display"
    for _ in $(seq 1 50); do
        [[ -e /tmp/.X11-unix/X$display ]] && return
        sleep 0.1
    done
    echo "wine-env: Xvfb on $DISPLAY did not start" >&2
    return 1
}

xvfb_stop() {
    if [[ -n "${QUORVANE_XVFB_PID:-}" ]]; then
        kill "$QUORVANE_XVFB_PID" 2>/dev/null || true
        unset QUORVANE_XVFB_PID
    fi
}

wine_start() {
    xvfb_start
    mkdir -p "$WINEPREFIX"
    # A server already running for this prefix (an earlier wine_start) answers 2: keep it.
    wineserver -p || true
    # The first program run creates the prefix; waiting for it here keeps parallel tests
    # from racing on that and from spending their time-outs on it.
    wine cmd /c exit >/dev/null 2>&1 || true
    # Without a desktop process alive, Wine processes that create their first window at the
    # same moment (parallel tests) can fail window creation for their whole life. And the
    # program that starts it passes its own output on to it: a test runner reading that output
    # would then wait for as long as the desktop lives. Started here, detached, no test does.
    (wine explorer.exe /desktop </dev/null >/dev/null 2>&1 &)
    sleep 1
}

wine_stop() {
    wineserver -k 2>/dev/null || true
    xvfb_stop
}
