#!/usr/bin/env bash
# The whole test suite: native unit and reference tests with sanitizers, then the Windows
# build's unit, Win32 and end-to-end tests under Wine. Installs what it needs first.
#   tools/test.sh [REGEX]   with REGEX, only the tests whose names match it (both runs)
# QUILLON_JOBS sets how many compiles and tests run at once (default: one per core).
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
"$repo/tools/setup-machine.sh"
# The formatting and the shell scripts first: a few seconds, where a build takes minutes.
"$repo/tools/check-style.sh"

. "$repo/tools/jobs.sh"
# The real curl.exe that some Windows tests put into System32 builds from Debian's source in a
# few minutes, once; it builds while everything else does, and the Windows tests wait for it.
mkdir -p "$repo/build/curl"
"$repo/tools/build-curl.sh" "$repo/build/curl" >"$repo/build/curl/test-build.log" 2>&1 &
curl_build=$!
trap 'kill "$curl_build" 2>/dev/null || true' EXIT
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"

# A display for the message boxes, and one prefix shared by the pure unit tests; tests that
# change the machine make their own throwaway prefixes.
export QUILLON_WINE_DIR=$repo/build/wine
. "$repo/tools/wine-env.sh"
"$repo/tests/wine/prefix.sh" template >/dev/null
wine_display_start
wine_menus_scratch "$QUILLON_WINE_DIR/menus"
wine_prefix_fresh "$QUILLON_WINE_DIR/shared"
wine_server_start
# One warm-up run starts Wine's background services with no pipe of ctest's to hold open.
"$wine" cmd.exe /c exit >/dev/null 2>&1 </dev/null
# shellcheck disable=SC2317 # run by the trap
cleanup() {
    kill "$curl_build" 2>/dev/null || true
    WINEPREFIX=$QUILLON_WINE_DIR/shared "$wineserver" -k 2>/dev/null || true
    wine_display_stop
}
trap cleanup EXIT

filter=()
[ $# -eq 0 ] || filter=(-R "$1")
status=0
ctest --preset native -j "$jobs" "${filter[@]}" || status=1
if ! wait "$curl_build"; then
    cat "$repo/build/curl/test-build.log" >&2
    echo "curl.exe did not build" >&2
    exit 1
fi
ctest --preset windows -j "$jobs" "${filter[@]}" || status=1
# Runs repeated by wine_run_test (a loader abort after a pass, a run that ended before printing
# anything), runs after which a process that held on was ended, and runs that started a
# recording program again, counted apart from the failures, so that they stay visible.
awk '/^[0-9]+\/[0-9]+ Testing: / { name = $3 }
     /quillon-test: loader abort after a pass/ { print "  " name " (loader abort after a pass)"; n++ }
     /quillon-test: ended before printing anything/ { print "  " name " (ended before printing anything)"; n++ }
     /quillon-test: the test.s streams were held/ { held[name] = held[name] " (its streams held)" }
     /quillon-test: the web server did not stop/ { held[name] = held[name] " (the web server held on)" }
     /quillon-test: .* before it recorded its start/ { again[name]++ }
     END {
         if (n) print n " Windows test run(s) repeated once by tools/wine-env.sh (above)"
         for (name in held) { print "  " name held[name]; m++ }
         if (m) print m " Windows test run(s) left a process that had to be ended (above)"
         for (name in again) { print "  " name " (" again[name] " start(s) made again)"; k++ }
         if (k) print k " Windows test run(s) started a recording program again that ended while it started (above)"
     }' "$repo/build/windows/Testing/Temporary/LastTest.log" >&2 || true
exit $status
