#!/usr/bin/env bash
# The emulator through which ctest starts every Windows test program: wine-launcher.sh <wine>
# <program> [arguments...].
#
# A test program's list of tests (--gtest_list_tests) is read once when ctest starts, and a
# listing that fails ends the whole ctest run before any test runs. Under Wine a process start
# now and then fails on a busy machine (exit 1, no output) although the same program lists its
# tests at once on the next start. A listing that exits non-zero or prints nothing is therefore
# started again, up to QUORVANE_LIST_ATTEMPTS times (4 unless set), a second apart; a program
# that cannot list its tests still fails after the last attempt with that attempt's output.
# Every other start runs the program once, unchanged.
set -u

listing=0
for argument in "$@"; do
    if [[ "$argument" == --gtest_list_tests ]]; then
        listing=1
    fi
done
if ((!listing)); then
    exec "$@"
fi

attempts=${QUORVANE_LIST_ATTEMPTS:-4}
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
for ((attempt = 1; ; ++attempt)); do
    output=$("$@" 2>"$errors")
    status=$?
    if ((status == 0)) && [[ -n "$output" ]]; then
        printf '%s\n' "$output"
        exit 0
    fi
    if ((attempt >= attempts)); then
        break
    fi
    echo "wine-launcher: listing attempt $attempt of $attempts failed (exit $status," \
        "${#output} characters of output); starting it again" >&2
    sleep 1
done
printf '%s' "$output"
cat "$errors" >&2
echo "wine-launcher: listing failed $attempts times (last exit $status)" >&2
if ((status == 0)); then
    # A listing with nothing in it is a failure too: a program always has tests.
    exit 1
fi
exit "$status"
