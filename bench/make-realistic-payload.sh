#!/usr/bin/env bash
# Builds a payload shaped like the real host's (five Windows PE files, about 35 MB) out of Wine's
# own DLLs, so that size and speed comparisons work on realistic, compressible machine code.
#   make-realistic-payload.sh [OUT_DIR]     default: build/bench/payload under the repository
# Prints one line per file; a note on stderr when a substitute had to be taken.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$repo/build/bench/payload}
dlls=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows

need() {
    [ -f "$dlls/$1" ] || { echo "make-realistic-payload: $dlls/$1 is missing (is wine64 installed?)" >&2; exit 1; }
    printf '%s\n' "$dlls/$1"
}

# The first DLL of the list that exists; the runtime library has a fallback.
first_present() {
    for name in "$@"; do
        if [ -f "$dlls/$name" ]; then
            printf '%s\n' "$name"
            return
        fi
    done
    echo "make-realistic-payload: none of $* found in $dlls" >&2
    exit 1
}

mkdir -p "$out"
tmp=$out/.partial
rm -rf "$tmp"
mkdir -p "$tmp"

# The host program: 26,000,000 bytes of a concatenation of large DLLs.
host_parts=()
for name in mshtml.dll wined3d.dll shell32.dll msxml3.dll windowscodecs.dll msi.dll; do
    host_parts+=("$(need "$name")")
done
# head stops reading early, so cat ends on a broken pipe: that is expected here.
(set +o pipefail; cat "${host_parts[@]}" | head -c 26000000 >"$tmp/Quillon Host.exe")
[ "$(stat -c %s "$tmp/Quillon Host.exe")" -eq 26000000 ] || { echo "make-realistic-payload: DLLs too small" >&2; exit 1; }

cp "$(need d2d1.dll)" "$tmp/WebView2Loader.dll"

runtime=$(first_present msvcp90.dll msvcp100.dll msvcp110.dll msvcp140.dll)
[ "$runtime" = msvcp90.dll ] || echo "make-realistic-payload: msvcp90.dll absent, took $runtime as libstdc++-6.dll" >&2
cp "$dlls/$runtime" "$tmp/libstdc++-6.dll"

head -c 200000 "$(need ole32.dll)" >"$tmp/libgcc_s_seh-1.dll"
head -c 70000 "$(need user32.dll)" >"$tmp/libwinpthread-1.dll"

# Replace the folder's files only when their content changed, so builds that depend on them
# are not redone for nothing.
for file in "$tmp"/*; do
    name=$(basename "$file")
    if cmp -s "$file" "$out/$name"; then rm "$file"; else mv "$file" "$out/$name"; fi
done
rmdir "$tmp"
for name in "Quillon Host.exe" WebView2Loader.dll libgcc_s_seh-1.dll "libstdc++-6.dll" libwinpthread-1.dll; do
    printf '%-22s %10d bytes\n' "$name" "$(stat -c %s "$out/$name")"
done
