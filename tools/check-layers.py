#!/usr/bin/env python3
"""Holds the includes under src/ to the layers in src/layers.txt.

Every #include "folder/file" of a file in src/FOLDER must name FOLDER itself or a folder that
src/layers.txt lists for it; every folder with sources must be listed. A portable file (one whose
name does not end in _win.h or _win.cpp) includes no Windows header: neither <windows.h> and its
kin nor one of our *_win.h. Prints each offence and exits 1 if there is any.

  tools/check-layers.py [SOURCE_ROOT]   (default: the src/ beside this script)
"""
import os
import re
import sys

WINDOWS_HEADERS = re.compile(r"<(windows|winsock2|ws2tcpip|iphlpapi|shellapi|shlobj|shobjidl|objbase|"
                             r"propkey|propvarutil|winternl|ntstatus|tlhelp32|wtsapi32|userenv|sddl|"
                             r"aclapi|knownfolders|combaseapi|oleauto|taskschd|netfw)\.h>", re.I)
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def read_layers(path):
    layers = {}
    for number, line in enumerate(open(path, encoding="utf-8"), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        folder, sep, allowed = line.partition(":")
        if not sep:
            sys.exit(f"{path}:{number}: expected 'folder: allowed folders...'")
        layers[folder.strip()] = set(allowed.split())
    return layers


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
    layers = read_layers(os.path.join(root, "layers.txt"))
    offences = []
    for directory, _, files in os.walk(root):
        folder = os.path.relpath(directory, root).replace(os.sep, "/")
        sources = sorted(f for f in files if re.search(r"\.(h|cpp|c|in)$", f))
        if not sources:
            continue
        if folder not in layers:
            offences.append(f"src/{folder}: a folder that src/layers.txt does not list")
            continue
        allowed = layers[folder] | {folder}
        for name in sources:
            portable = not re.search(r"_win\.(h|cpp)$", name)
            path = os.path.join(directory, name)
            for number, line in enumerate(open(path, encoding="utf-8", errors="replace"), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                where = f"src/{folder}/{name}:{number}"
                kind, header = match.groups()
                if kind == "<":
                    if portable and WINDOWS_HEADERS.search(f"<{header}>"):
                        offences.append(f"{where}: a portable file includes <{header}>")
                    continue
                target = os.path.dirname(header)
                if target not in allowed:
                    offences.append(f"{where}: {folder} may not include {header}")
                if portable and re.search(r"_win\.h$", header):
                    offences.append(f"{where}: a portable file includes {header}")
    for offence in offences:
        print(offence)
    return 1 if offences else 0


if __name__ == "__main__":
    sys.exit(main())
