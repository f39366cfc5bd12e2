# The one place for how this project runs Windows programs under Wine; sourced by the test,
# demo and benchmark commands and by the prefix scripts of the tests (tests/wine/).
#
#   . tools/wine-env.sh          sets the variables below and defines the functions
#
# Variables: wine, wineserver (Debian's wine64 has no "wine" on PATH); QUILLON_WINE_DIR (where
# the template prefix lives; kept when already set); WINEDEBUG. Every Wine call is made with the
# prefix's own wineserver: WINEPREFIX is always set, else Wine would make ~/.wine.
# shellcheck shell=bash

wine_env_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
export QUILLON_WINE_DIR=${QUILLON_WINE_DIR:-$wine_env_repo/build/wine}
export WINEDEBUG=-all

# The registry key by which the install finds the WebView2 runtime present.
webview2_client_key='HKLM\SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'

# wine_prefix_fresh DIR: a throwaway copy of the template prefix in DIR, made the prefix of every
# later Wine call. When QUILLON_FAKE_TOOL names fake_tool.exe, it stands in for schtasks, netsh,
# taskkill and curl, and WINEDLLOVERRIDES makes Wine run those files instead of its built-ins
# (curl has no built-in).
wine_prefix_fresh() {
    "$wine_env_repo/tests/wine/prefix.sh" fresh "$1"
    export WINEPREFIX=$1
    [ -z "${QUILLON_FAKE_TOOL:-}" ] || export WINEDLLOVERRIDES="schtasks.exe,netsh.exe,taskkill.exe=n"
}

# wine_server_start: one live wineserver for the prefix, so that each program starts in a tenth
# of a second instead of a second; wine_server_stop ends it and waits for its services, then
# ends the prefix's programs that the server's end did not reach (wine_prefix_stragglers_kill).
wine_server_start() { "$wineserver" -p; }
wine_server_stop() {
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
    wine_prefix_stragglers_kill
}

# wine_prefix_stragglers_kill: a program that was still starting when the prefix's wineserver
# ended (an install's last step starts the host without waiting) never reached the server, so
# the server's end does not end it: it waits on a pipe for good, holding the streams it inherited
# (a test's output, which the test's runner then waits on until its time-out). Ends every Wine
# process of this prefix that is left, found by its WINEPREFIX.
wine_prefix_stragglers_kill() {
    local round environs pids
    for round in 1 2 3; do
        mapfile -t environs < <(find /proc -mindepth 2 -maxdepth 2 -name exe -lname '/usr/lib/wine/*' \
            -printf '%h/environ\n' 2>/dev/null)
        [ ${#environs[@]} -gt 0 ] || return 0
        mapfile -t pids < <(grep -lzxF "WINEPREFIX=$WINEPREFIX" "${environs[@]}" 2>/dev/null | cut -d/ -f3)
        [ ${#pids[@]} -gt 0 ] || return 0
        echo "quillon-test: ended ${#pids[@]} Wine program(s) left in the prefix (round $round)" >&2
        kill -KILL "${pids[@]}" 2>/dev/null || true
        sleep 0.2
    done
}

# processes_end_within SECONDS PID...: whether every one of the processes ends (or is already
# gone) within that time; an ended child not yet waited for counts as ended.
processes_end_within() {
    local deadline=$((SECONDS + $1)) pid stat
    shift
    for pid in "$@"; do
        while { read -r stat <"/proc/$pid/stat"; } 2>/dev/null; do
            stat=${stat##*) }
            [ "${stat%% *}" != Z ] || break
            ((SECONDS < deadline)) || return 1
            sleep 0.02
        done
    done
    return 0
}

# pipe_writers_kill PIPE...: ends the processes that still hold one of these named pipes open
# for writing, each said on stderr with its command line.
pipe_writers_kill() {
    local names=() pipe fd flags pid command
    for pipe in "$@"; do
        names+=(${names[0]+-o} -lname "$pipe")
    done
    while read -r fd; do
        flags=$(sed -n 's/^flags:[[:space:]]*//p' "${fd%/fd/*}/fdinfo/${fd##*/}" 2>/dev/null)
        # The low two bits of the open flags: 0 is read only (the tee's own end).
        if [ -z "$flags" ] || (((8#$flags & 3) == 0)); then continue; fi
        pid=${fd#/proc/}
        pid=${pid%%/*}
        command=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)
        echo "quillon-test: the test's streams were held after it ended by $pid: ${command% }; killed" >&2
        kill -KILL "$pid" 2>/dev/null
    done < <(find /proc -mindepth 3 -maxdepth 3 -path '/proc/[0-9]*/fd/*' \( "${names[@]}" \) 2>/dev/null)
}

# wine_webview2_present [VERSION]: registers the WebView2 runtime, so that an install ends by
# starting the host rather than with the runtime notice.
wine_webview2_present() {
    "$wine" reg add "$webview2_client_key" /v pv /t REG_SZ /d "${1:-120.0.0.0}" /f >/dev/null 2>&1
}

# wine_no_display: message boxes return at once instead of waiting for a person.
wine_no_display() { unset DISPLAY; }

# wine_display_start: a virtual display (Xvfb) for the message boxes that tests read and press;
# sets DISPLAY and wine_display_pid. wine_display_stop ends it.
wine_display_start() {
    local n
    for n in $(seq 90 140); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
    done
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    wine_display_pid=$!
    export DISPLAY=":$n"
}
wine_display_stop() { [ -z "${wine_display_pid:-}" ] || kill "$wine_display_pid" 2>/dev/null || true; }

# wine_menus_scratch DIR: Wine's menu builder writes a .desktop file for every Start-menu
# shortcut an installer makes; those go under DIR instead of the user's own menus.
wine_menus_scratch() {
    mkdir -p "$1/data" "$1/config"
    export XDG_DATA_HOME=$1/data XDG_CONFIG_HOME=$1/config
}

# win_path PATH: a Linux path as Windows programs see it.
win_path() { echo "Z:${1//\//\\}"; }

# wine_run_test COMMAND...: runs one test program's command (the streams pass through as they
# come) and returns its exit code, with two exceptions, each run once more and said on stderr
# with a marker that the test command counts at the end; any other failure is reported as it is.
# - Wine 8's loader now and then aborts as a process ends, after the program is done
#   ("Inconsistency detected by ld.so: dl-fini.c"), which makes a test that gtest reported as
#   passed exit non-zero: a run whose output has gtest's "[  PASSED  ]", no "[  FAILED  ]" and
#   the loader's line. Marker: "quillon-test: loader abort after a pass".
# - Rarely (seen once in CI, not reproduced here in over a thousand runs), Wine ends a program
#   in a few hundredths of a second with a non-zero code and not one byte on either stream, not
#   even Wine's own error lines (a signal would have made the shell say so). A test program that
#   reaches its main prints before anything else, so such a run never started the test. Marker:
#   "quillon-test: ended before printing anything".
wine_run_test() {
    local scratch rc attempt
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/quillon-test-run.XXXXXX")
    mkfifo "$scratch/out.pipe" "$scratch/err.pipe"
    for attempt in 1 2; do
        tee "$scratch/out" <"$scratch/out.pipe" &
        local out_tee=$!
        tee "$scratch/err" <"$scratch/err.pipe" >&2 &
        local err_tee=$!
        "$@" >"$scratch/out.pipe" 2>"$scratch/err.pipe"
        rc=$?
        # A process that outlived the run and kept its streams would hold the tees, and the
        # test's runner, until its time-out: after 30 s it is named and ended.
        if ! processes_end_within 30 "$out_tee" "$err_tee"; then
            pipe_writers_kill "$scratch/out.pipe" "$scratch/err.pipe"
        fi
        wait "$out_tee" "$err_tee"
        if [ "$attempt" = 1 ] && [ "$rc" != 0 ] && grep -q '^\[  PASSED  \]' "$scratch/out" &&
            ! grep -q '^\[  FAILED  \]' "$scratch/out" &&
            grep -qh 'Inconsistency detected by ld.so' "$scratch/out" "$scratch/err"; then
            echo "quillon-test: loader abort after a pass (exit code $rc); running it once more" >&2
            continue
        fi
        if [ "$rc" != 0 ] && [ ! -s "$scratch/out" ] && [ ! -s "$scratch/err" ]; then
            if [ "$attempt" = 1 ]; then
                echo "quillon-test: ended before printing anything (exit code $rc); running it once more" >&2
                continue
            fi
            echo "ended again before printing anything (exit code $rc)" >&2
        fi
        break
    done
    rm -rf "$scratch"
    return "$rc"
}
