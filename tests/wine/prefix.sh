#!/usr/bin/env bash
# Wine prefixes for the tests: a template made once, and throwaway copies of it.
#   prefix.sh template          make the template if it is missing (prints its path)
#   prefix.sh fresh DIR         copy the template to DIR and put the fake tools in place
# Settings: QUILLON_WINE_DIR (default: build/wine under the repository), QUILLON_FAKE_TOOL
# (the fake_tool.exe to install as schtasks, netsh, taskkill and curl; skipped when unset).
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/../../tools/wine-env.sh"
wine_dir=$QUILLON_WINE_DIR
template=$wine_dir/template

make_template() {
    mkdir -p "$wine_dir"
    exec 9>"$wine_dir/.template.lock"
    flock 9
    if [ -f "$template/.ready" ]; then return; fi
    rm -rf "$template.new"
    export WINEPREFIX=$template.new
    unset WINEDLLOVERRIDES # the template keeps Wine's own tools; copies get the fakes
    # No display during boot: wineboot must not wait for a desktop.
    DISPLAY='' "$wine" wineboot -i >/dev/null 2>&1
    # Without a window manager, managed windows make every message box slow to close.
    "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
    "$wineserver" -w
    touch "$template.new/.ready"
    rm -rf "$template"
    mv "$template.new" "$template"
}

install_fakes() {
    local prefix=$1
    [ -n "${QUILLON_FAKE_TOOL:-}" ] || return 0
    for tool in schtasks netsh taskkill curl; do
        cp --remove-destination "$QUILLON_FAKE_TOOL" "$prefix/drive_c/windows/system32/$tool.exe"
    done
}

make_fresh() {
    local dest=$1
    make_template
    rm -rf "$dest"
    mkdir -p "$dest"
    # The large system folders are never written by a test: hard links make a copy instant.
    (cd "$template" && find . -mindepth 1 -maxdepth 1 ! -name drive_c -exec cp -a {} "$dest/" \;)
    mkdir -p "$dest/drive_c"
    (cd "$template/drive_c" && find . -mindepth 1 -maxdepth 1 ! -name windows -exec cp -a {} "$dest/drive_c/" \;)
    mkdir -p "$dest/drive_c/windows"
    (cd "$template/drive_c/windows" && for e in * .[!.]*; do
        [ -e "$e" ] || continue
        case "$e" in
        system32 | syswow64 | winsxs) cp -al "$e" "$dest/drive_c/windows/" ;;
        *) cp -a "$e" "$dest/drive_c/windows/" ;;
        esac
    done)
    # dosdevices links point into the template; make them point at the copy.
    rm -f "$dest/dosdevices/c:"
    ln -s ../drive_c "$dest/dosdevices/c:"
    install_fakes "$dest"
}

case "${1:-}" in
template) make_template; echo "$template" ;;
fresh) make_fresh "$2" ;;
*) echo "usage: $0 template | fresh DIR" >&2; exit 2 ;;
esac
