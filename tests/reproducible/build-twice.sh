#!/usr/bin/env bash
# Builds the setup program from the same sources in two new folders of different path lengths,
# as two people checking a release would, and compares the two programs byte for byte.
#   build-twice.sh SOURCE_DIR [CMAKE_ARGUMENT...]
# Each build configures with the windows preset and the arguments given, without the tests.
set -euo pipefail
source_dir=$1
shift
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quillon-reproducible.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# Two paths of different lengths: a build path in the image would move every later byte.
builds=("$scratch/a" "$scratch/a-second-folder/with/a/longer/path")
# The two builds run side by side, half of the job count each.
. "$(dirname "${BASH_SOURCE[0]}")/../../tools/jobs.sh"
jobs=$((jobs / 2 > 1 ? jobs / 2 : 1))

build() {
    (cd "$source_dir" && cmake --preset windows -B "$1" -DQUILLON_TESTS=OFF "${@:2}") >"$1.log" 2>&1 &&
        cmake --build "$1" -j "$jobs" --target quillon-setup >>"$1.log" 2>&1
}
mkdir -p "${builds[1]%/*}"
build "${builds[0]}" "$@" &
first=$!
build "${builds[1]}" "$@" &
second=$!
status=0
wait "$first" || { echo "the first build failed:"; tail -n 30 "${builds[0]}.log"; status=1; }
wait "$second" || { echo "the second build failed:"; tail -n 30 "${builds[1]}.log"; status=1; }
[ $status = 0 ] || exit 1

one=${builds[0]}/Quillon-Host-Setup.exe
two=${builds[1]}/Quillon-Host-Setup.exe
if cmp "$one" "$two"; then
    echo "the two builds are byte-identical: $(sha256sum <"$one" | cut -d' ' -f1)"
    exit 0
fi
echo "the two builds differ in $(cmp -l "$one" "$two" | wc -l) bytes; the first differences:"
cmp -l "$one" "$two" | head -n 10
# Naming the part that differs saves a search: the payload's files, or the program around them.
for file in "${builds[0]}"/payload-files/* "${builds[0]}"/payload-streams/*.deflate; do
    [ -e "$file" ] || continue
    other=${builds[1]}/${file#"${builds[0]}"/}
    cmp -s "$file" "$other" || echo "differs too: ${file#"${builds[0]}"/}"
done
exit 1
