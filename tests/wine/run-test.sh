#!/usr/bin/env bash
# Runs one Windows test program under Wine in the prefix that the caller set up (the pure unit
# tests share one). Used as their emulator, for wine_run_test's one repeat.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../../tools/wine-env.sh"
wine_run_test "$wine" "$@"
