#!/usr/bin/env bash
# The main job: builds the setup program and runs it in a sandboxed Windows machine (a throwaway
# Wine prefix with recording stand-ins for schtasks, netsh and curl), printing what it did.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
"$repo/tools/setup-machine.sh"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)" --target quillon-setup fake_tool >/dev/null

export WINEDEBUG=-all QUILLON_WINE_DIR=$repo/build/wine QUILLON_FAKE_TOOL=$repo/build/windows/fake_tool.exe
export WINEDLLOVERRIDES="schtasks.exe,netsh.exe,taskkill.exe=n"
export WINEPREFIX=$(mktemp -d /tmp/quillon-demo.XXXXXX)
unset DISPLAY  # no desktop: message boxes return at once
"$repo/tests/wine/prefix.sh" fresh "$WINEPREFIX"
trap '/usr/lib/wine/wineserver -k 2>/dev/null; rm -rf "$WINEPREFIX"' EXIT
/usr/lib/wine/wineserver -p
wine() { /usr/lib/wine/wine64 "$@"; }
c=$WINEPREFIX/drive_c
setup=$repo/build/windows/Quillon-Host-Setup.exe
step() { printf '\n== %s\n' "$*"; }
show_calls() {
    for tool in taskkill netsh schtasks curl; do
        [ -f "$c/fake-tools/$tool.log" ] || continue
        while IFS= read -r line; do printf '   %s.exe %s\n' "$tool" "$(printf '%s' "$line" | sed 's/\x1f/ | /g')"; done <"$c/fake-tools/$tool.log"
        rm -f "$c/fake-tools/$tool.log"
    done
}
verdict=0
check() { if eval "$2"; then echo "   ok: $1"; else echo "   FAILED: $1"; verdict=1; fi; }

step "Quillon-Host-Setup.exe --print-build"
printf '   prints: %s\n' "$(wine "$setup" --print-build)"

step "Install by hand (no display, so message boxes close at once)"
wine "$setup" && rc=0 || rc=$?
echo "   exit code $rc"
echo "   install folder:"; ls -1 "$c/Program Files/Quillon Host" 2>/dev/null | sed 's/^/     /'
echo "   system tools run:"; show_calls
echo "   uninstall entry:"
wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillon Host' 2>/dev/null | tr -d '\r' | sed -n 's/^ *\([A-Za-z]\)/     \1/p'
echo "   updates.log:"; sed 's/^/     /' "$c/Program Files/Quillon Host/Update/updates.log" 2>/dev/null || true
check "install exits 0" "[ $rc -eq 0 ]"
check "host program unpacked" "[ -f '$c/Program Files/Quillon Host/Quillon Host.exe' ]"

step "Uninstall (--uninstall --quiet, from the setup copy)"
wine "$c/Program Files/Quillon Host/Quillon Host Setup.exe" --uninstall --quiet && rc=0 || rc=$?
echo "   exit code $rc"; show_calls
sleep 4
check "uninstall exits 0" "[ $rc -eq 0 ]"
check "install folder removed" "[ ! -e '$c/Program Files/Quillon Host' ]"

echo
if [ $verdict -eq 0 ]; then echo "VERDICT: everything worked"; else echo "VERDICT: something failed (see above)"; fi
exit $verdict
