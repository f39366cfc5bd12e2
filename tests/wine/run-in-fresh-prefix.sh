#!/usr/bin/env bash
# Runs one Windows program in a throwaway copy of the test prefix, with its own wineserver,
# then removes the copy. Used as the emulator of the Windows tests that change the machine.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../../tools/wine-env.sh"
prefix=$(mktemp -d "${TMPDIR:-/tmp}/quillon-prefix.XXXXXX")
wine_prefix_fresh "$prefix" || exit 1
wine_menus_scratch "$prefix/menus"
wine_server_start
"$wine" "$@"
rc=$?
wine_server_stop
rm -rf "$prefix"
exit $rc
