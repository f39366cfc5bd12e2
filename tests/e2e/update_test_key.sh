#!/usr/bin/env bash
# The update tests' Ed25519 key pair and what it signs, made at build time with OpenSSL. The
# private half stays in the build folder; no private key is ever committed. Each output is
# written under a temporary name and moved into place, so a failed step leaves none behind.
#   update_test_key.sh keygen OPENSSL DIR          DIR/key.pem and DIR/key.pub (the public key in Base64)
#   update_test_key.sh header KEY.pub HEADER       the public key as quillon::kTestUpdateKey
#   update_test_key.sh sign OPENSSL KEY.pem FILE   FILE.sig: the signature of the whole file in Base64,
#                                                  as a feed item carries it
#   update_test_key.sh text OPENSSL KEY.pem FILE TEXT   FILE holding TEXT, signed as above
set -euo pipefail

sign() { # openssl key file
    "$1" pkeyutl -sign -rawin -inkey "$2" -in "$3" | base64 -w0 >"$3.sig.new"
    mv "$3.sig.new" "$3.sig"
}

case ${1:-} in
keygen)
    openssl=$2 dir=$3
    mkdir -p "$dir"
    "$openssl" genpkey -algorithm ED25519 -out "$dir/key.pem.new"
    # The DER form of an Ed25519 public key ends with its 32 bytes.
    "$openssl" pkey -in "$dir/key.pem.new" -pubout -outform DER | tail -c 32 | base64 -w0 >"$dir/key.pub.new"
    mv "$dir/key.pem.new" "$dir/key.pem"
    mv "$dir/key.pub.new" "$dir/key.pub"
    ;;
header)
    key=$(cat "$2")
    [[ $key =~ ^[A-Za-z0-9+/]{43}=$ ]] || { echo "update_test_key.sh: $2 holds no public key" >&2; exit 1; }
    mkdir -p "$(dirname "$3")"
    cat >"$3.new" <<HEADER
// Made at build time from the update tests' key (tests/e2e/update_test_key.sh); do not edit.
#pragma once
#include <string_view>

namespace quillon {
inline constexpr std::string_view kTestUpdateKey = "$key";
}  // namespace quillon
HEADER
    mv "$3.new" "$3"
    ;;
sign)
    sign "$2" "$3" "$4"
    ;;
text)
    printf '%s' "$5" >"$4.new"
    mv "$4.new" "$4"
    sign "$2" "$3" "$4"
    ;;
*)
    echo "usage: update_test_key.sh keygen|header|sign|text ..." >&2
    exit 2
    ;;
esac
