#!/usr/bin/env bash
# Formats every C/C++ file of the tree in place as .clang-format says, with the clang-format that
# the check uses (tools/check-style.sh, which the test command runs first).
#   tools/format.sh
set -euo pipefail
exec "$(dirname "${BASH_SOURCE[0]}")/check-style.sh" --fix
