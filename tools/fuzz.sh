#!/usr/bin/env bash
# Runs the fuzz targets over a scratch copy of their seed corpora, so the repository is never
# written to. A crash leaves its input in the scratch folder, whose path is printed.
#
#   tools/fuzz.sh [SECONDS] [FUZZ_BUILD_DIR] [TARGET...]
#
# SECONDS per target (default 600); FUZZ_BUILD_DIR holds fuzz_<target> (default
# build/native/fuzz, made by the native preset when clang++ is installed); TARGET is base64,
# verify, feed or inflate (default: all four).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
fuzz_dir=${2:-$repo/build/native/fuzz}
shift $(($# < 2 ? $# : 2))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(base64 verify feed inflate)

status=0
for target in "${targets[@]}"; do
  fuzzer=$fuzz_dir/fuzz_$target
  if [ ! -x "$fuzzer" ]; then
    echo "missing $fuzzer: build the native preset with clang++ installed" >&2
    exit 2
  fi
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/fuzz-$target.XXXXXX")
  mkdir -p "$scratch/corpus" "$scratch/crashes"
  cp "$repo/tests/fuzz/corpus/$target/"* "$scratch/corpus/"
  echo "== $target: $seconds s"
  if "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
      -artifact_prefix="$scratch/crashes/" "$scratch/corpus" >"$scratch/log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$scratch/log" || true
    rm -rf "$scratch"
  else
    tail -n 60 "$scratch/log"
    echo "== $target FAILED: input and log kept in $scratch" >&2
    status=1
  fi
done
exit $status
