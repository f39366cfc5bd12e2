#!/usr/bin/env bash
# Runs one Windows program in a throwaway copy of the test prefix, with its own wineserver,
# then removes the copy. Used as the emulator of the Windows tests that change the machine.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../../tools/wine-env.sh"
# A repeat (wine_run_test) starts again from a fresh copy: the first run changed the machine.
run_in_fresh_prefix() {
    local prefix rc
    prefix=$(mktemp -d "${TMPDIR:-/tmp}/quillon-prefix.XXXXXX")
    wine_prefix_fresh "$prefix" || return 1
    wine_menus_scratch "$prefix/menus"
    wine_server_start
    "$wine" "$@"
    rc=$?
    wine_server_stop
    rm -rf "$prefix"
    return $rc
}
wine_run_test run_in_fresh_prefix "$@"
