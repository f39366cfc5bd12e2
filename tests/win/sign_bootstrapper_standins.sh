#!/usr/bin/env bash
# Signs the stand-in WebView2 bootstrapper two ways, with keys made on the spot (none is ever
# committed), both under one test root:
#   expected-signer.exe    by "Microsoft Corporation"
#   other-signer.exe       by "Another Publisher"
# and leaves the root as test-root.der beside them, for the tests to put into the prefix's root
# store (or not).
#   sign_bootstrapper_standins.sh OPENSSL OSSLSIGNCODE STANDIN.exe OUTPUT_DIR
set -euo pipefail
openssl=$1
osslsigncode=$2
standin=$3
out=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

cat >leaf.ext <<'END'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=codeSigning
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
END

root() { # name, subject
    "$openssl" req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 3650 \
        -subj "/CN=$2" -addext "basicConstraints=critical,CA:TRUE" \
        -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}
leaf() { # name, subject, issuer
    "$openssl" req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$2" 2>/dev/null
    "$openssl" x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -CAcreateserial -days 3650 \
        -extfile leaf.ext -out "$1.pem" 2>/dev/null
    cat "$1.pem" "$3.pem" >"$1-chain.pem"
}
sign() { # leaf, output
    "$osslsigncode" sign -certs "$1-chain.pem" -key "$1.key" -h sha256 -in "$standin" -out "$2" >/dev/null
}

root test-root "Quillon Test Root"
leaf expected "Microsoft Corporation" test-root
leaf other "Another Publisher" test-root

# osslsigncode does not overwrite, and a rebuild starts over.
rm -rf "$out"
mkdir -p "$out"
sign expected "$out/expected-signer.exe"
sign other "$out/other-signer.exe"
"$openssl" x509 -in test-root.pem -outform DER -out "$out/test-root.der"
