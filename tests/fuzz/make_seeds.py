#!/usr/bin/env python3
"""Writes the seed corpora in corpus/<target>/ (run again after changing a seed here)."""
import base64
import hashlib
import os

here = os.path.dirname(os.path.abspath(__file__))
L = 2**252 + 27742317777372353535851937790883648493

# RFC 8032 section 7.1, tests 1 to 3: key, message, signature.
rfc = [
    ("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"),
    ("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"),
    ("fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"),
]


def write(target, name, data):
    folder = os.path.join(here, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def b64(data):
    return base64.b64encode(data)


def s_plus_l(sig):
    s = int.from_bytes(sig[32:], "little") + L
    return sig[:32] + s.to_bytes(32, "little")


def verify_input(sig_text, key_text, content, delta=0):
    key_part = bytes([255]) if key_text is None else bytes([len(key_text)]) + key_text
    return bytes([len(sig_text)]) + sig_text + key_part + bytes([delta & 0xFF]) + content


for i, (key, msg, sig) in enumerate(rfc):
    key, msg, sig = bytes.fromhex(key), bytes.fromhex(msg), bytes.fromhex(sig)
    write("verify", f"genuine-{i + 1}", verify_input(b64(sig), b64(key), msg))
    write("verify", f"raw-{i + 1}", key + sig + msg)
    write("base64", f"signature-{i + 1}", b64(sig))
    write("base64", f"key-{i + 1}", b64(key))
key, msg, sig = (bytes.fromhex(x) for x in rfc[2])
write("verify", "length-plus-one", verify_input(b64(sig), b64(key), msg, 1))
write("verify", "length-minus-one", verify_input(b64(sig), b64(key), msg, -1))
write("verify", "s-plus-l", verify_input(b64(s_plus_l(sig)), b64(key), msg))
write("verify", "line-break", verify_input(b64(sig) + b"\n", b64(key), msg))
write("verify", "no-padding", verify_input(b64(sig).rstrip(b"="), b64(key), msg))
write("verify", "built-in-key", verify_input(b64(sig), None, msg))
write("verify", "key-no-point", verify_input(b64(sig), b64(bytes([2]) + bytes(31)), msg))
write("verify", "identity-key", bytes([1]) + bytes(31) + bytes([1]) + bytes(63) + b"any")
write("verify", "empty", b"")

for name, text in [("empty", b""), ("one", b"Zg=="), ("two", b"Zm8="), ("three", b"Zm9v"),
                   ("unused-bits", b"Zh=="), ("url-safe", b"-_-_"), ("line-break", b"Zm9v\n"),
                   ("padding-inside", b"Zg==Zg==")]:
    write("base64", name, text)

minimal = (b'<item><sparkle:version>5</sparkle:version><sparkle:shortVersionString>2.0'
           b'</sparkle:shortVersionString><enclosure url="https://download.example/a.exe" length="900"'
           b' sparkle:edSignature="' + b64(bytes.fromhex(rfc[2][2])) + b'"/></item>')
full = b'''<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="https://download.example/xml-namespaces/appcast">
  <channel>
    <title>Updates</title>
    <item>
      <title>Version 2.1</title>
      <sparkle:version> +12 </sparkle:version>
      <sparkle:shortVersionString>\xc2\xa02.1\xe2\x80\x83</sparkle:shortVersionString>
      <pubDate>Mon, 01 Jan 2024 00:00:00 +0000</pubDate>
      <enclosure url="https://download.example/setup.exe?a=1&amp;b=2&amp;amp;c" length="+18446744073709551615"
                 type="application/octet-stream" sparkle:edSignature="''' + b64(bytes(64)) + b'''" />
    </item>
    <item>
      <sparkle:version>13</sparkle:version>
      <sparkle:shortVersionString>2.2</sparkle:shortVersionString>
      <enclosure url="x" length="1" sparkle:edSignature=""/>
    </item>
  </channel>
</rss>
'''
write("feed", "minimal", minimal)
write("feed", "full", full)
write("feed", "no-signature", minimal.replace(b' sparkle:edSignature="', b' sparkle:signature="'))
write("feed", "big-build", minimal.replace(b">5<", b">4294967296<"))
write("feed", "gt-in-attribute", minimal.replace(b'url="', b'url=">'))
write("feed", "empty", b"")

# inflate: raw DEFLATE streams of each block type (zlib's encoder, window bits -15), and broken ones.
import zlib


def deflate(data, level, strategy=zlib.Z_DEFAULT_STRATEGY):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, 9, strategy)
    return c.compress(data) + c.flush()


text = b"".join(b"row %d: paired devices stay in reach\n" % (i * 37 % 101) for i in range(40))
runs = b"a" * 300 + b"ab" * 200 + bytes(range(256)) + b"abc" * 100
write("inflate", "stored", deflate(text[:300], 0))
write("inflate", "fixed", deflate(text[:400], 6, zlib.Z_FIXED))
write("inflate", "dynamic", deflate(text, 9))
write("inflate", "huffman-only", deflate(text[:500], 6, zlib.Z_HUFFMAN_ONLY))
write("inflate", "runs", deflate(runs, 9, zlib.Z_RLE))
write("inflate", "short-matches", deflate(runs, 9))
write("inflate", "empty-output", deflate(b"", 9))
write("inflate", "two-streams", deflate(b"first", 9) + deflate(b"second", 9))
dynamic = deflate(text, 9)
write("inflate", "cut-dynamic", dynamic[: len(dynamic) // 2])
write("inflate", "block-type-3", bytes([0x07, 0x00, 0x00, 0x00]))
write("inflate", "stored-bad-complement", bytes([0x01, 0x05, 0x00, 0x00, 0x00]) + b"hello")
write("inflate", "distance-too-far", bytes([0x03, 0x02, 0x00]))
write("inflate", "too-many-lengths", bytes([0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF]))
