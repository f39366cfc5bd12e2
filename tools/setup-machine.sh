#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the benchmarks and the demo need,
# skipping what is already present. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 libz-mingw-w64-dev
  zlib1g-dev libdeflate-dev libdeflate-tools zopfli
  googletest nlohmann-json3-dev
  libssl-dev libsodium-dev openssl
  clang libclang-rt-14-dev
  python3-cryptography-vectors golang-github-cloudflare-circl-dev
  python3 wine64 xvfb xdotool
  osslsigncode nsis hyperfine netcat-openbsd iproute2
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
