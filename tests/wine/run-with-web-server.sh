#!/usr/bin/env bash
# Runs one Windows program in a throwaway copy of the test prefix, as run-in-fresh-prefix.sh
# does, but with the real curl.exe in its System32 and the tests' own web server running
# (tests/support/web_server.py), serving the prefix's C:\fake-web\ on the tests' fixed port.
#   run-with-web-server.sh CURL_EXE PORT PROGRAM [ARGUMENTS...]
# CURL_EXE is the curl.exe that tools/build-curl.sh made.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/../../tools/wine-env.sh"
curl_exe=$1 port=$2
shift 2
if [ ! -f "$curl_exe" ]; then
    echo "no curl.exe at '$curl_exe': build it with tools/build-curl.sh" >&2
    exit 1
fi
# One run, in a fresh prefix with a server of its own; a repeat (wine_run_test) starts again.
run_with_web_server() (
    prefix=$(mktemp -d "${TMPDIR:-/tmp}/quillon-prefix.XXXXXX")
    server=""
    # Wine's programs first: a connection one of them left open then closes before the server is
    # told to stop. The server gets 10 s, then is killed and said so on stderr.
    # shellcheck disable=SC2317 # run by the trap
    cleanup() {
        wine_server_stop
        if [ -n "$server" ]; then
            kill "$server" 2>/dev/null
            if ! processes_end_within 10 "$server"; then
                echo "quillon-test: the web server did not stop in 10 s; killed" >&2
                kill -KILL "$server" 2>/dev/null
            fi
            wait "$server" 2>/dev/null
        fi
        rm -rf "$prefix"
    }
    trap cleanup EXIT
    wine_prefix_fresh "$prefix" || exit 1
    wine_menus_scratch "$prefix/menus"
    cp --remove-destination "$curl_exe" "$prefix/drive_c/windows/system32/curl.exe"
    case " $* " in
    *" --gtest_list_tests "*) ;; # listing the tests needs no server
    *)
        python3 "$here/../support/web_server.py" --root "$prefix/drive_c/fake-web" --port "$port" \
            --ready "$prefix/web-server.ready" &
        server=$!
        # The port is the tests' fixed one: another run's server may hold it for a while.
        for _ in $(seq 1 3000); do
            [ -s "$prefix/web-server.ready" ] && break
            kill -0 "$server" 2>/dev/null || { echo "the web server did not start" >&2; exit 1; }
            sleep 0.1
        done
        [ -s "$prefix/web-server.ready" ] || { echo "the web server did not start in time" >&2; exit 1; }
        ;;
    esac
    wine_server_start
    "$wine" "$@"
)
wine_run_test run_with_web_server "$@"
