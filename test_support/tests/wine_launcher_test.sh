#!/usr/bin/env bash
# Checks the Wine launcher ctest starts Windows test programs through:
#   wine_launcher_test.sh <launcher> <wine> <test program> <cmake> <CMake's gtest listing script>
# A fake Wine in front of the real one fails its first starts on request, the way a busy
# machine's Wine start sometimes does; the test listing must survive that, a listing that keeps
# failing must still fail, and a test run must never be repeated by the launcher.
set -u
launcher=$1
wine=$2
program=$3
cmake=$4
listing_script=$5

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The fake fails its first FAKE_FAILURES starts (FAKE_KIND "exit": exit 1 with no output, like
# the failed Wine start; "empty": exit 0 with no output) and hands every later start to Wine.
cat >"$work/fake-wine" <<FAKE
#!/usr/bin/env bash
count=\$(( \$(cat "$work/starts" 2>/dev/null || echo 0) + 1 ))
echo "\$count" >"$work/starts"
if (( count <= \${FAKE_FAILURES:-0} )); then
    [[ "\${FAKE_KIND:-exit}" == exit ]] && exit 1
    exit 0
fi
exec "$wine" "\$@"
FAKE
chmod +x "$work/fake-wine"

failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

# Runs the same discovery ctest runs before the tests (CMake's own gtest listing script)
# through launcher and fake; sets starts, status and tests_file.
discover() {
    rm -f "$work/starts" "$work/tests.cmake"
    QUORVANE_LIST_ATTEMPTS=3 "$cmake" -D "TEST_EXECUTABLE=$program" \
        -D "TEST_EXECUTOR=$launcher;$work/fake-wine" -D "TEST_WORKING_DIR=$work" \
        -D "CTEST_FILE=$work/tests.cmake" -D TEST_DISCOVERY_TIMEOUT=120 -D TEST_LIST=listed \
        -P "$listing_script" \
        >"$work/discovery.log" 2>&1
    status=$?
    starts=$(cat "$work/starts" 2>/dev/null || echo 0)
}

# failures before success | kind | discovery succeeds | Wine starts
cases=(
    "0 exit  yes 1"
    "1 exit  yes 2"
    "1 empty yes 2"
    "2 exit  yes 3"
    "3 exit  no  3"
    "3 empty no  3"
)
for case in "${cases[@]}"; do
    read -r fake_failures kind succeeds expected_starts <<<"$case"
    FAKE_FAILURES=$fake_failures FAKE_KIND=$kind discover
    label="$fake_failures failed $kind listing(s)"
    ((starts == expected_starts)) || fail "$label: $starts Wine starts, expected $expected_starts"
    if [[ $succeeds == yes ]]; then
        ((status == 0)) || fail "$label: discovery failed: $(cat "$work/discovery.log")"
        grep -q 'add_test(\[=\[AllocationCounter.ScopesNest\]=\]' "$work/tests.cmake" 2>/dev/null ||
            fail "$label: the tests were not listed"
    else
        ((status != 0)) || fail "$label: discovery succeeded with nothing to list"
        grep -q 'Error running test executable' "$work/discovery.log" ||
            fail "$label: no listing error reported: $(cat "$work/discovery.log")"
    fi
done

# A test run that fails is the test's result: the launcher starts it once.
rm -f "$work/starts"
FAKE_FAILURES=1 "$launcher" "$work/fake-wine" "$program" --gtest_filter=AllocationCounter.ScopesNest \
    >/dev/null 2>&1
status=$?
((status == 1)) || fail "a failed test run answered $status, expected 1"
[[ $(cat "$work/starts") == 1 ]] || fail "a failed test run was started $(cat "$work/starts") times"

# And a test run that works passes its output and status through.
rm -f "$work/starts"
output=$("$launcher" "$work/fake-wine" "$program" --gtest_filter=AllocationCounter.ScopesNest 2>&1)
status=$?
((status == 0)) || fail "a passing test run answered $status"
[[ $output == *"[  PASSED  ] 1 test."* ]] || fail "a passing test run's output was lost: $output"

if ((failures)); then
    exit 1
fi
echo "all launcher cases passed"
