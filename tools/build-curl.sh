#!/usr/bin/env bash
# Cross-builds the curl.exe that Windows ships in System32, from Debian's own curl source
# (fetched by tools/setup-machine.sh into build/curl/source): 64-bit, static, TLS through
# Schannel, Unicode, no compression, IDN, PSL or SSH libraries, and no certificate file or folder
# of the build machine, so that it trusts what Windows trusts and imports only Windows' DLLs.
# The tests put it into a prefix's System32 to talk to their own web server.
#   tools/build-curl.sh OUT_DIR    writes OUT_DIR/curl.exe
# Built once: skipped while OUT_DIR/curl.exe is there and was made by this recipe from this
# source. QUILLON_JOBS sets how many compiles run at once.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$repo/tools/jobs.sh"
[ $# -eq 1 ] || { echo "usage: $0 OUT_DIR" >&2; exit 2; }
out=$(realpath -m "$1")
mkdir -p "$out"

sources=("$repo"/build/curl/source/curl-*/)
if [ ! -f "${sources[0]}CMakeLists.txt" ] || [ ${#sources[@]} -ne 1 ]; then
    echo "no curl source in build/curl/source: run tools/setup-machine.sh" >&2
    exit 1
fi
source_dir=${sources[0]%/}
toolchain=$repo/cmake/mingw-w64-x86_64.cmake
# The recipe: this script, the toolchain file and the source package's version.
recipe=$(cat "$0" "$toolchain" "$repo"/build/curl/source/*.dsc | sha256sum | cut -d' ' -f1)

# One build at a time for an output folder (the test and demo commands may both ask).
exec 9>"$out/.lock"
flock 9
if [ -f "$out/curl.exe" ] && [ "$(cat "$out/curl.exe.recipe" 2>/dev/null)" = "$recipe" ]; then
    exit 0
fi

started=$(date +%s)
work=$out/work
rm -rf "$work" "$out/curl.exe" "$out/curl.exe.recipe"
# No path of this machine in the program, no link time stamp: the same source gives the same bytes.
flags="-O2 -ffile-prefix-map=$source_dir=curl -ffile-prefix-map=$work=build"
cmake -S "$source_dir" -B "$work" -G Ninja --toolchain "$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-static -s -Wl,--no-insert-timestamp" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=ON -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DENABLE_UNICODE=ON \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
    -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF \
    -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF \
    -DUSE_NGHTTP2=OFF -DUSE_LIBRTMP=OFF -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
    -DCURL_ENABLE_EXPORT_TARGET=OFF -DPICKY_COMPILER=OFF >"$out/build.log" 2>&1 ||
    { cat "$out/build.log" >&2; exit 1; }
cmake --build "$work" -j "$jobs" --target curl >>"$out/build.log" 2>&1 || { tail -n 40 "$out/build.log" >&2; exit 1; }

built=$work/src/curl.exe
# Only Windows' own DLLs: anything else would be missing on a PC.
imports=$(x86_64-w64-mingw32-objdump -p "$built" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort -u)
for dll in $imports; do
    case "$dll" in
    kernel32.dll | advapi32.dll | bcrypt.dll | crypt32.dll | ws2_32.dll | secur32.dll | normaliz.dll | \
        msvcrt.dll | user32.dll | wldap32.dll | iphlpapi.dll | shell32.dll | ole32.dll) ;;
    *) echo "curl.exe imports $dll, which Windows does not ship" >&2; exit 1 ;;
    esac
done
cp "$built" "$out/curl.exe.new"
mv "$out/curl.exe.new" "$out/curl.exe"
echo "$recipe" >"$out/curl.exe.recipe"
rm -rf "$work"
echo "built curl.exe ($(stat -c %s "$out/curl.exe") bytes) in $(($(date +%s) - started)) s"
