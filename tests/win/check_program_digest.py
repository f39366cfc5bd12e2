#!/usr/bin/env python3
"""Computes the setup program's digest of itself on its own and compares it with the digest the
build wrote into the program, for the program as built and for a copy signed with Authenticode.

The slot is found through the link map (the symbol quillon_program_digest), not by the pattern
that stamp_digest searches for; the PE layout is read here with struct, the rules applied here.

    check_program_digest.py PROGRAM.exe PROGRAM.map OPENSSL OSSLSIGNCODE
"""
import hashlib
import os
import re
import struct
import subprocess
import sys
import tempfile


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


class Pe:
    def __init__(self, data):
        if data[:2] != b"MZ":
            fail("no MZ header")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            fail("no PE signature")
        machine, sections, optional_size = struct.unpack_from("<HH12xH", data, pe + 4)
        o = pe + 24
        magic = struct.unpack_from("<H", data, o)[0]
        if machine != 0x8664 or magic != 0x20B:
            fail("not a 64-bit PE image")
        self.image_base = struct.unpack_from("<Q", data, o + 24)[0]
        self.size_of_headers = struct.unpack_from("<I", data, o + 60)[0]
        self.checksum_at = o + 64
        self.certificate_entry_at = o + 112 + 8 * 4
        self.certificates = struct.unpack_from("<II", data, self.certificate_entry_at)
        self.sections = []
        for i in range(sections):
            s = o + optional_size + 40 * i
            vsize, va, raw_size, raw = struct.unpack_from("<IIII", data, s + 8)
            self.sections.append((va, vsize, raw, raw_size))
        self.end_of_sections = max([self.size_of_headers] + [raw + size for _, _, raw, size in self.sections if size])

    def offset_of(self, rva):
        for va, vsize, raw, raw_size in self.sections:
            if va <= rva and rva + 64 <= va + min(vsize or raw_size, raw_size):
                return raw + rva - va
        fail("image address 0x%x is in no section's file bytes" % rva)


def trailing_certificate_table(data, pe):
    """Where hashing stops: the end of the sections when a well-formed certificate table starts
    at most 8 bytes after them and runs to the end of the file; otherwise the end of the file."""
    start, size = pe.certificates
    end = pe.end_of_sections
    if size == 0 or not (end <= start <= end + 8) or start + size != len(data):
        return len(data)
    at = start
    while at < len(data):
        if len(data) - at < 8:
            return len(data)
        length, revision, kind = struct.unpack_from("<IHH", data, at)
        if length < 8 or at + length > len(data) or revision not in (0x100, 0x200) or not 1 <= kind <= 4:
            return len(data)
        at += (length + 7) & ~7
    return end


def digest(data, slot):
    pe = Pe(data)
    stop = trailing_certificate_table(data, pe)
    message = bytearray(data[:stop])
    message[slot:slot + 64] = bytes(64)
    left_out = sorted([(pe.checksum_at, 4), (pe.certificate_entry_at, 8)], reverse=True)
    for at, size in left_out:
        del message[at:at + size]
    return hashlib.sha512(bytes(message)).digest()


def slot_offset(data, map_file):
    with open(map_file, encoding="utf-8", errors="replace") as f:
        found = re.findall(r"^\s+0x([0-9a-f]+)\s+quillon_program_digest\s*$", f.read(), re.M)
    if len(found) != 1:
        fail("the link map names quillon_program_digest %d times" % len(found))
    pe = Pe(data)
    return pe.offset_of(int(found[0], 16) - pe.image_base)


def sign(program, signed, openssl, osslsigncode, work):
    key, cert = os.path.join(work, "key.pem"), os.path.join(work, "cert.pem")
    subprocess.run([openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "30", "-subj", "/CN=Quillon Digest Test", "-addext", "extendedKeyUsage=codeSigning"],
                   check=True, capture_output=True)
    subprocess.run([osslsigncode, "sign", "-certs", cert, "-key", key, "-h", "sha256", "-in", program,
                    "-out", signed], check=True, capture_output=True)


def main():
    program, map_file, openssl, osslsigncode = sys.argv[1:5]
    with open(program, "rb") as f:
        data = f.read()
    slot = slot_offset(data, map_file)
    stamped = data[slot:slot + 64]
    computed = digest(data, slot)
    print("slot at file offset 0x%x" % slot)
    print("stamped:  " + stamped.hex())
    print("computed: " + computed.hex())
    if stamped != computed:
        fail("the digest in the program is not the program's digest")

    # One byte of code changed: the check must see it.
    pe = Pe(data)
    changed = bytearray(data)
    changed[pe.sections[0][2] + 16] ^= 1
    if digest(bytes(changed), slot) == stamped:
        fail("a changed code byte leaves the digest as it was")

    with tempfile.TemporaryDirectory() as work:
        signed_file = os.path.join(work, "signed.exe")
        sign(program, signed_file, openssl, osslsigncode, work)
        with open(signed_file, "rb") as f:
            signed = f.read()
    signed_pe = Pe(signed)
    start, size = signed_pe.certificates
    print("signed: %d bytes, certificate table at 0x%x (%d bytes), sections end at 0x%x, checksum 0x%08x" %
          (len(signed), start, size, signed_pe.end_of_sections,
           struct.unpack_from("<I", signed, signed_pe.checksum_at)[0]))
    if len(signed) <= len(data) or size == 0:
        fail("signing appended no certificate table")
    if signed[slot:slot + 64] != stamped:
        fail("signing moved or changed the slot")
    signed_digest = digest(signed, slot)
    print("signed:   " + signed_digest.hex())
    if signed_digest != stamped:
        fail("the signed program's digest differs from the program's")
    print("OK")


if __name__ == "__main__":
    main()
