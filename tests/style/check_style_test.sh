#!/usr/bin/env bash
# tools/check-style.sh and tools/format.sh on a small tree of their own: the check names each C/C++
# file that differs and each shell script with a finding, tracked or new, and nothing else (no
# template, ignored file or script of another language); it fails until they are fixed, and
# format.sh fixes the C/C++ ones in place without touching the rest.
#   check_style_test.sh REPO
set -euo pipefail
repo=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-style.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*" >&2; failed=1; }

tree=$work/tree
mkdir -p "$tree/tools" "$tree/src" "$tree/.ci" "$tree/build"
cp "$repo/tools/check-style.sh" "$repo/tools/format.sh" "$tree/tools/"
cp "$repo/.clang-format" "$repo/.shellcheckrc" "$tree/"
cd "$tree"
git init -q .
printf '/build/\n' >.gitignore
formatted=$'int twice(int x) {\n    return 2 * x;\n}'
unformatted='int  twice( int x ){return 2*x;}'
printf '%s\n' "$formatted" >src/formatted.cpp
printf '%s\n' "$formatted" >src/deleted.cpp
printf '%s\n' "$unformatted" >src/unformatted.h
printf '%s\n' "$unformatted" >build/ignored.cpp
printf '%s\n' 'const unsigned kBuild = @QUILLON_BUILD_NUMBER@u;' >src/constants.cpp.in
clean_script=$'#!/usr/bin/env bash\nset -eu\necho "${1-}"'
printf '%s\n' "$clean_script" >tools/clean.sh
# A script without a suffix, with a finding: its argument unquoted.
# shellcheck disable=SC2016 # the script's own expansion
printf '%s\n' '#!/usr/bin/env bash' 'set -eu' 'echo ${1-}' >.ci/run
printf '%s\n' '#!/usr/bin/env python3' 'print(1)' >tools/helper
git add -A
rm src/deleted.cpp # tracked, gone from the folder: not there to check
printf '%s\n' "$unformatted" >src/new.cpp # not yet added

check() { # runs the check; sets out and rc
    rc=0
    out=$(tools/check-style.sh 2>&1) || rc=$?
}
expect_named() { # expect_named WHEN FILE... / expect_unnamed WHEN FILE...
    local when=$1 f
    shift
    for f; do grep -qF "$f" <<<"$out" || fail "$when: $f is not named"; done
}
expect_unnamed() {
    local when=$1 f
    shift
    for f; do ! grep -qF "$f" <<<"$out" || fail "$when: $f is named"; done
}

check
[ "$rc" -eq 1 ] || fail "first check: exit code $rc, not 1"
expect_named "first check" src/unformatted.h src/new.cpp .ci/run "2 of 3 C/C++ files differ"
expect_unnamed "first check" src/formatted.cpp src/deleted.cpp src/constants.cpp.in build/ignored.cpp \
    tools/clean.sh tools/helper tools/check-style.sh

template_before=$(cat src/constants.cpp.in)
ignored_before=$(cat build/ignored.cpp)
tools/format.sh
[ "$(cat src/unformatted.h)" = "$formatted" ] || fail "format.sh left src/unformatted.h: $(cat src/unformatted.h)"
[ "$(cat src/new.cpp)" = "$formatted" ] || fail "format.sh left src/new.cpp: $(cat src/new.cpp)"
[ "$(cat src/constants.cpp.in)" = "$template_before" ] || fail "format.sh changed the template"
[ "$(cat build/ignored.cpp)" = "$ignored_before" ] || fail "format.sh changed an ignored file"

check
[ "$rc" -eq 1 ] || fail "after format.sh: exit code $rc, not 1 for the shell finding"
expect_named "after format.sh" .ci/run
expect_unnamed "after format.sh" .cpp .h

printf '%s\n' "$clean_script" >.ci/run
check
[ "$rc" -eq 0 ] || fail "all fixed: exit code $rc, not 0: $out"

# Outside a git checkout there is nothing to read: said so, never checked as an empty tree
# (the tools then read their standard input).
mkdir "$work/loose"
cp -r "$tree/tools" "$tree/src" "$tree/.clang-format" "$tree/.shellcheckrc" "$work/loose/"
rc=0
out=$("$work/loose/tools/check-style.sh" 2>&1 </dev/null) || rc=$?
[ "$rc" -eq 1 ] || fail "outside git: exit code $rc, not 1: $out"
expect_named "outside git" "found 0 C/C++ files and 0 shell scripts"

exit $failed
