#!/usr/bin/env bash
# Signs the setup program with Authenticode as a release does (osslsigncode, SHA-256), with a
# code-signing certificate made on the spot; no key is kept.
#   sign_setup_program.sh OPENSSL OSSLSIGNCODE SETUP.exe SIGNED.exe
set -euo pipefail
openssl=$1
osslsigncode=$2
program=$3
signed=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$openssl" req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 30 \
    -subj "/CN=Quillon Test Publisher" -addext "extendedKeyUsage=codeSigning" 2>/dev/null
# osslsigncode does not overwrite.
"$osslsigncode" sign -certs "$work/cert.pem" -key "$work/key.pem" -h sha256 -in "$program" \
    -out "$work/signed.exe" >/dev/null
mkdir -p "$(dirname "$signed")"
mv "$work/signed.exe" "$signed"
