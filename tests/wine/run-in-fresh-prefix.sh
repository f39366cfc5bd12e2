#!/usr/bin/env bash
# Runs one Windows program in a throwaway copy of the test prefix, with its own wineserver,
# then removes the copy. Used as the emulator of the Windows tests that change the machine.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
prefix=$(mktemp -d "${TMPDIR:-/tmp}/quillon-prefix.XXXXXX")
"$here/prefix.sh" fresh "$prefix" || exit 1
export WINEPREFIX=$prefix WINEDEBUG=-all
export WINEDLLOVERRIDES="schtasks.exe,netsh.exe,taskkill.exe=n"
/usr/lib/wine/wineserver -p
/usr/lib/wine/wine64 "$@"
rc=$?
/usr/lib/wine/wineserver -k 2>/dev/null
/usr/lib/wine/wineserver -w 2>/dev/null
rm -rf "$prefix"
exit $rc
