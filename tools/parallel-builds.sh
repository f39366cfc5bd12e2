#!/usr/bin/env bash
# Builds the windows preset from nothing N times in a row, each time in a fresh folder and with
# many jobs at once, and counts the builds that failed. A step that two targets both run (a tool
# built twice at once, one copy started while the other is still being written) fails only
# now and then, so one clean build proves little; this repeats it.
#
#   tools/parallel-builds.sh [N]     N builds (default 6); QUILLON_JOBS jobs each (default: one per core)
#
# Only whole builds show it: built alone, the targets that shared a step do not start together.
# Each build's output is kept in build/parallel-builds/<i>.log; the folder of the build being
# made is build/parallel-builds/tree, removed before each build and after the last.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
runs=${1:-6}
if ! [[ $runs =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: tools/parallel-builds.sh [N], N a whole number of builds from 1" >&2
    exit 2
fi
"$repo/tools/setup-machine.sh"
. "$repo/tools/jobs.sh"

out=$repo/build/parallel-builds
tree=$out/tree
mkdir -p "$out"
failed=0
for i in $(seq 1 "$runs"); do
    rm -rf "$tree"
    log=$out/$i.log
    start=$SECONDS
    status=0
    { cmake --preset windows -B "$tree" && cmake --build "$tree" -j "$jobs"; } >"$log" 2>&1 || status=$?
    if [ "$status" -eq 0 ]; then
        echo "build $i of $runs: ok ($((SECONDS - start)) s)"
    else
        failed=$((failed + 1))
        echo "build $i of $runs: FAILED with exit code $status ($((SECONDS - start)) s), $log:"
        grep -m 3 -E 'Error [0-9]+|error:|Permission denied|Text file busy' "$log" | sed 's/^/    /' || true
    fi
done
rm -rf "$tree"
echo "$failed of $runs clean builds with -j $jobs failed"
[ "$failed" -eq 0 ]
