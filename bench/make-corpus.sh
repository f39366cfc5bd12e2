#!/usr/bin/env bash
# Gathers the decoding benchmark's samples from files every machine of this kind has, one folder
# per kind of data, each file's bytes as found (bench/inflate_corpus.cpp encodes and decodes them):
#   text-copyright  the packages' copyright files      text-man   man pages, unpacked
#   elf             shared libraries                   pe-dll     Wine's Windows DLLs
#   compressed      PNG images, gzip files, jar files  logs       the package manager's logs
#   files-4k        the copyright text again, cut by inflate_corpus into 4 KiB files
#   zopfli-text     the copyright text's first MiB and zopfli's stream of it (kept as made)
# The short repeated patterns are made by inflate_corpus itself.
#   make-corpus.sh OUT_DIR [MIB]      MIB: about how many MiB of each kind (default 4)
set -euo pipefail
out=${1:?usage: make-corpus.sh OUT_DIR [MIB]}
limit=$((${2:-4} << 20))
rm -rf "$out"
mkdir -p "$out"

# take KIND FILE...: copies files into OUT_DIR/KIND, in the order given, until the kind holds
# about `limit` bytes; a file larger than what is left is cut.
take() {
    local kind=$1 total=0 n=0 size
    shift
    mkdir -p "$out/$kind"
    for file in "$@"; do
        if [ ! -f "$file" ] || [ ! -r "$file" ]; then continue; fi
        size=$(stat -L -c %s "$file")
        [ "$size" -gt 0 ] || continue
        n=$((n + 1))
        head -c $((limit - total)) "$file" >"$out/$kind/$(printf %04d $n)"
        total=$((total + $(stat -c %s "$out/$kind/$(printf %04d $n)")))
        [ "$total" -lt "$limit" ] || break
    done
    echo "make-corpus: $kind, $n files, $total bytes" >&2
    [ "$total" -gt 0 ] || { echo "make-corpus: nothing found for $kind" >&2; exit 1; }
}

# take_text KIND: the same from standard input, one file. Its writer is cut off once the file is
# full, so the pipelines that feed it are allowed to fail.
take_text() {
    mkdir -p "$out/$1"
    head -c "$limit" >"$out/$1/0001" || true
    echo "make-corpus: $1, $(stat -c %s "$out/$1/0001") bytes" >&2
}

# Globs expand in the C locale's byte order, so the same machine always gives the same corpus.
export LC_ALL=C
copyrights=(/usr/share/doc/*/copyright)
cat -- "${copyrights[@]}" 2>/dev/null | take_text text-copyright || true
for page in /usr/share/man/man1/*.gz; do zcat "$page" 2>/dev/null || break; done | take_text text-man || true
take elf /usr/lib/x86_64-linux-gnu/*.so.*
take pe-dll /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/*.dll
mapfile -t compressed < <( (find /usr/share -name '*.png' -size +8k; find /usr/share -name '*.jar'; find /usr/share/doc -name '*.gz' -size +8k) 2>/dev/null | sort)
take compressed "${compressed[@]}"
cat /var/log/dpkg.log* /var/log/apt/history.log* /var/log/alternatives.log* 2>/dev/null | take_text logs || true
mkdir -p "$out/files-4k"
cp "$out/text-copyright/0001" "$out/files-4k/0001"

mkdir -p "$out/zopfli-text"
head -c $((1 << 20)) "$out/text-copyright/0001" >"$out/zopfli-text/0001"
zopfli --deflate --i5 -c "$out/zopfli-text/0001" >"$out/zopfli-text/0001.deflate"
echo "make-corpus: zopfli-text, $(stat -c %s "$out/zopfli-text/0001") bytes into $(stat -c %s "$out/zopfli-text/0001.deflate")" >&2
