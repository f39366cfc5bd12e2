#!/usr/bin/env bash
# Keeps the tree as the house draws it: every C/C++ file formatted as .clang-format says, and
# every shell script without a shellcheck finding (settings in .shellcheckrc). Prints each file
# that differs, with its first difference, and each finding; exits 1 on any. A few seconds: the
# test command runs it before it builds.
#   tools/check-style.sh          check
#   tools/check-style.sh --fix    format the C/C++ files in place instead (tools/format.sh);
#                                 shell findings are fixed by hand
# Files are git's: the tracked ones and new ones not ignored, so build folders never count.
# The versions are Debian 12's (tools/setup-machine.sh installs them): another clang-format
# formats some constructs differently, and a newer shellcheck knows more checks.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
clang_format=clang-format-14

fix=""
case "${1-}" in
"") ;;
--fix) fix=1 ;;
*)
    echo "usage: $0 [--fix]" >&2
    exit 2
    ;;
esac

# The *.in templates are left out: they become C++ only once CMake fills in their @NAMES@,
# which clang-format would split ("@QUILLON_BUILD_NUMBER @u").
cxx_files=()
shell_scripts=()
shebang='^#!.*[/ ](ba)?sh([[:space:]]|$)'
while IFS= read -r -d '' f; do
    [ -f "$f" ] || continue # deleted but not yet staged
    case "$f" in
    *.c | *.cc | *.cpp | *.h | *.hpp) cxx_files+=("$f") ;;
    *.sh) shell_scripts+=("$f") ;;
    *)
        # A script without a suffix (.ci/run) is known by its first line.
        case "${f##*/}" in *.*) continue ;; esac
        first=""
        IFS= read -r -n 200 first <"$f" 2>/dev/null || true
        if [[ $first =~ $shebang ]]; then shell_scripts+=("$f"); fi
        ;;
    esac
done < <(git ls-files -z --cached --others --exclude-standard)

# A check that finds nothing to read (no git checkout) would pass whatever the tree holds.
if [ ${#cxx_files[@]} -eq 0 ] || [ ${#shell_scripts[@]} -eq 0 ]; then
    echo "check-style: found ${#cxx_files[@]} C/C++ files and ${#shell_scripts[@]} shell scripts in $repo" >&2
    exit 1
fi

if [ -n "$fix" ]; then
    "$clang_format" -i -- "${cxx_files[@]}"
    exit 0
fi

status=0
# One run for all files (a run per file takes most of a minute); one finding per file.
if ! report=$("$clang_format" --dry-run -Werror --ferror-limit=1 -- "${cxx_files[@]}" 2>&1); then
    printf '%s\n' "$report"
    differing=$(printf '%s\n' "$report" | grep -c ': error: code should be clang-formatted' || true)
    if [ "$differing" -gt 0 ]; then
        echo "check-style: $differing of ${#cxx_files[@]} C/C++ files differ from .clang-format: tools/format.sh formats them"
    else
        echo "check-style: $clang_format failed"
    fi
    status=1
fi
if ! shellcheck -- "${shell_scripts[@]}"; then
    echo "check-style: shellcheck found the above in the shell scripts"
    status=1
fi
exit $status
