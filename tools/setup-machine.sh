#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the benchmarks and the demo need,
# skipping what is already present, and fetches Debian's curl source, from which the tests
# cross-build the curl.exe that Windows ships (tools/build-curl.sh). Safe to run again.
#   tools/setup-machine.sh
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(
  build-essential cmake ninja-build pkg-config dpkg-dev
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 libz-mingw-w64-dev
  zlib1g-dev libdeflate-dev libdeflate-tools zopfli
  googletest nlohmann-json3-dev
  libssl-dev libsodium-dev openssl
  clang libclang-rt-14-dev
  clang-format-14 shellcheck
  python3-cryptography-vectors golang-github-cloudflare-circl-dev
  python3 wine64 xvfb xdotool
  osslsigncode nsis hyperfine netcat-openbsd iproute2 procps
)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
updated=""
apt_update() { [ -n "$updated" ] || { $sudo apt-get update -qq; updated=1; }; }

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  apt_update
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Source lines beside the machine's own binary ones, in a file of our own: the same mirrors and
# suites, so that "apt-get source" gives the source of the curl this Debian ships.
deb_src_lines() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    case "$f" in */quillon-deb-src.list) continue ;; esac
    sed -n -E 's/^[[:space:]]*deb[[:space:]]+(\[[^]]*\][[:space:]]+)?([a-z+]+:[^[:space:]]*debian[^[:space:]]*[[:space:]].*)$/deb-src \1\2/p' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # deb822 stanzas: a paragraph of Types/URIs/Suites/Components/Signed-By per source.
    awk 'function flush() {
           if (types ~ /(^| )deb( |$)/ && uris ~ /debian/ && suites != "") {
             n = split(uris, u, " "); m = split(suites, s, " ")
             for (i = 1; i <= n; i++) for (j = 1; j <= m; j++)
               printf "deb-src %s%s %s %s\n", (signed == "" ? "" : "[signed-by=" signed "] "), u[i], s[j], components
           }
           types = uris = suites = components = signed = ""
         }
         /^[[:space:]]*$/ { flush(); next }
         /^#/ { next }
         /^Types:/ { sub(/^Types:[[:space:]]*/, ""); types = $0 }
         /^URIs:/ { sub(/^URIs:[[:space:]]*/, ""); uris = $0 }
         /^Suites:/ { sub(/^Suites:[[:space:]]*/, ""); suites = $0 }
         /^Components:/ { sub(/^Components:[[:space:]]*/, ""); components = $0 }
         /^Signed-By:/ { sub(/^Signed-By:[[:space:]]*/, ""); signed = $0 }
         END { flush() }' "$f"
  done
}

curl_source=$repo/build/curl/source
if ! ls "$curl_source"/curl-*/configure >/dev/null 2>&1; then
  src_list=/etc/apt/sources.list.d/quillon-deb-src.list
  lines=$(deb_src_lines | sort -u)
  if [ -z "$lines" ]; then
    echo "no Debian sources found in /etc/apt to derive source lines from" >&2
    exit 1
  fi
  if [ "$(cat "$src_list" 2>/dev/null)" != "$lines" ]; then
    printf '%s\n' "$lines" | $sudo tee "$src_list" >/dev/null
    updated=""
  fi
  apt_update
  rm -rf "$curl_source.new"
  mkdir -p "$curl_source.new"
  (cd "$curl_source.new" && apt-get source -qq curl >/dev/null)
  rm -rf "$curl_source"
  mv "$curl_source.new" "$curl_source"
fi
