#!/usr/bin/env bash
# The benchmark: measures the setup program against its peers, side by side in one run, writes
# every raw figure to a data file, then renders bench/RESULTS.md from it (bench/report.py).
# Not part of the tests. About 10 to 15 minutes on a fresh machine.
#
#   tools/bench.sh [--seed N]           the full run; writes build/bench/figures.tsv and
#                                       bench/RESULTS.md
#   tools/bench.sh --quick [--seed N]   few rounds and no zopfli, to try the command out; writes
#                                       build/bench/figures-quick.tsv and build/bench/RESULTS-quick.md
#   python3 bench/report.py FIGURES     renders a data file again, to standard output
#
# The data file holds one figure a line, "name<TAB>round<TAB>value<TAB>unit" (round 0: a
# figure measured once; unit "text": a fact about the run). What is measured:
# 1. install under Wine: ours against NSIS doing the same job (nsExec and ExecWait forms) and
#    NSIS only unpacking (solid zlib and LZMA), the same realistic 35 MB payload
#    (bench/make-realistic-payload.sh); with milestones of our install and the NSIS job's, and
#    our install with the stand-in payload as the floor that no faster unpacking goes below; and
#    the whole jobs again beside a parallel build that keeps every core busy;
# 2. payload encoding: the pack tool's streams against zlib -9, libdeflate -12 and zopfli;
# 3. unpacking speed of inflate_raw against libdeflate and zlib, natively and under Wine, and what
#    the first write to each page of fresh memory costs beside it; and decoding alone against
#    libdeflate on many kinds of data gathered from the machine (bench/make-corpus.sh), each
#    encoded by zlib and libdeflate at three levels, by every build of the decoder's fast loop;
# 4. verification of 30 MB against OpenSSL, natively and under Wine;
# 5. start-up: "--print-build" against a trivial static MinGW program, under Wine;
# 6. peak memory of an install, ours against NSIS.
# The Wine contenders run in a new random order each round; the seed is printed and recorded
# (--seed repeats an order).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"

work=$repo/build/bench
native_build=$repo/build/bench-native
windows_build=$repo/build/bench-windows
verify_megabytes=30

quick=0 seed=
while [ $# -gt 0 ]; do
    case $1 in
    --quick) quick=1 ;;
    --seed) seed=$2; shift ;;
    *) echo "usage: tools/bench.sh [--quick] [--seed N]" >&2; exit 2 ;;
    esac
    shift
done
[[ -z "$seed" || "$seed" =~ ^[0-9]+$ ]] || { echo "bench: --seed takes a number" >&2; exit 2; }
seed=${seed:-$(($(od -An -N2 -tu2 /dev/urandom)))}
if [ $quick = 1 ]; then
    install_rounds=3 start_rounds=5 memory_rounds=1 decode_rounds=3 verify_rounds=3 build_invocations=2
    figures=$work/figures-quick.tsv
    results=$work/RESULTS-quick.md
else
    install_rounds=11 # runs of each installer
    start_rounds=31   # "--print-build" runs of each program
    memory_rounds=3   # installs of each installer for peak memory
    decode_rounds=9
    verify_rounds=15
    build_invocations=7 # of each build, for the native-against-Wine tables
    figures=$work/figures.tsv
    results=$repo/bench/RESULTS.md
fi
. "$repo/tools/jobs.sh"

say() { printf '\n== %s\n' "$*" >&2; }
now_ns() { date +%s%N; }
ms_since() { echo $((($(now_ns) - $1) / 1000000)); }
field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$2"; }
# record NAME ROUND VALUE UNIT: one figure for the data file.
record() { printf '%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" >>"$figures"; }
fact() { record "$1" 0 "$2" text; }
# shuffle WORD...: sets "order" to the words in a random order drawn from the seeded RANDOM (in
# this shell: a subshell would draw from a new seed).
shuffle() {
    order=("$@")
    local i j t
    for ((i = ${#order[@]} - 1; i > 0; i--)); do
        j=$((RANDOM % (i + 1)))
        t=${order[i]} order[i]=${order[j]} order[j]=$t
    done
}

mkdir -p "$work"
: >"$figures"
RANDOM=$seed
echo "bench: contenders' order from seed $seed (tools/bench.sh --seed $seed repeats it)" >&2

say "Packages"
"$repo/tools/setup-machine.sh"

say "Machine"
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
[ -n "$cpu" ] || cpu=$(lscpu | sed -n 's/^Model name:[[:space:]]*//p' | head -1)
commit=$(git rev-parse --short HEAD)
git diff --quiet HEAD -- src tools cmake payload bench CMakeLists.txt || commit="$commit (with uncommitted changes)"
fact run.started "$(date -u '+%Y-%m-%d %H:%M UTC')"
fact run.commit "$commit"
fact run.quick "$quick"
fact run.seed "$seed"
fact machine.cpu "$cpu"
fact machine.cores "$(nproc)"
fact machine.memory_gib "$(awk '/^MemTotal:/ { printf "%.1f", $2 / 1048576 }' /proc/meminfo)"
fact machine.load_before "$(cut -d' ' -f1-3 /proc/loadavg)"
fact version.nsis "$(makensis -VERSION 2>/dev/null || echo unknown)"
fact version.mingw "$(x86_64-w64-mingw32-g++-posix -dumpfullversion 2>/dev/null || echo unknown)"
fact version.native "g++ $(c++ -dumpfullversion 2>/dev/null || echo unknown)"
echo "$cpu, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)" >&2

say "Realistic payload"
bench/make-realistic-payload.sh "$work/payload" >&2
# In unpacking order, as the program lists them (kPayloadFileNames).
mapfile -t payload_names < <(sed -n '/kPayloadFileNames = {/,/};/p' src/product/product.h | grep -o '"[^"]*"' | tr -d '"')
[ ${#payload_names[@]} -eq 5 ] || { echo "bench: no five payload names in src/product/product.h" >&2; exit 1; }
payload_bytes=0
for name in "${payload_names[@]}"; do payload_bytes=$((payload_bytes + $(stat -c %s "$work/payload/$name"))); done
record payload.bytes 0 "$payload_bytes" bytes

# zopfli takes minutes on one core: it runs alongside the builds, and its CPU time is reported.
zopfli_pid=
if [ $quick = 0 ]; then
    say "zopfli, 15 iterations, once, in the background"
    mkdir -p "$work/zopfli"
    (
        TIMEFORMAT='%R %U %S'
        time for row in 1 2 3 4 5; do
            zopfli --deflate --i15 -c "$work/payload/${payload_names[row - 1]}" >"$work/zopfli/$row.deflate"
        done
    ) 2>"$work/zopfli/time.txt" &
    zopfli_pid=$!
fi
# The decoding corpus: a few minutes of reading the machine's files, alongside the builds too.
say "Decoding corpus, in the background"
corpus_mib=4
[ $quick = 0 ] || corpus_mib=1
bench/make-corpus.sh "$work/corpus" $corpus_mib 2>"$work/corpus.log" &
corpus_pid=$!
wine_started=0
cleanup() {
    [ -z "${load_pid:-}" ] || kill -TERM -- "-$load_pid" 2>/dev/null || true
    [ -z "$zopfli_pid" ] || kill "$zopfli_pid" 2>/dev/null || true
    [ -z "$corpus_pid" ] || kill "$corpus_pid" 2>/dev/null || true
    [ $wine_started = 0 ] || {
        end_host_openers
        wine_server_stop
    }
}
trap cleanup EXIT

say "Native build (no sanitizers)"
cmake -S "$repo" -B "$native_build" -DCMAKE_BUILD_TYPE=Release -DQUILLON_SANITIZE=OFF -DQUILLON_BENCHMARKS=ON >/dev/null
cmake --build "$native_build" -j "$jobs" \
    --target verify_bench bench_deflate bench_peak_rss bench_make_signed_file bench_verify_timing bench_inflate_timing \
    bench_inflate_corpus >/dev/null

say "Windows build with the realistic payload"
cmake --preset windows -B "$windows_build" -DQUILLON_PAYLOAD_DIR="$work/payload" -DQUILLON_BENCHMARKS=ON >/dev/null
cmake --build "$windows_build" -j "$jobs" --target quillon-setup fake_tool \
    bench_print_build_peer bench_print_build_imports bench_peak_memory bench_verify_timing bench_inflate_timing >/dev/null
setup=$windows_build/Quillon-Host-Setup.exe

say "Windows build with the stand-in payload (the whole job with next to nothing to unpack)"
standin_build=$repo/build/bench-windows-standin
cmake --preset windows -B "$standin_build" -DQUILLON_TESTS=OFF >/dev/null
cmake --build "$standin_build" -j "$jobs" --target quillon-setup >/dev/null
setup_standin=$standin_build/Quillon-Host-Setup.exe
peer=$windows_build/bench/bench_print_build_peer.exe
peer_imports=$windows_build/bench/bench_print_build_imports.exe
streams=$windows_build/payload-streams

say "NSIS installers"
# Unpack only, with each compressor; and our whole job, in both ways of running a tool.
for compressor in zlib lzma; do
    makensis -V1 -DCOMPRESSOR=$compressor -DPAYLOAD="$work/payload" -DOUTFILE="$work/nsis-$compressor.exe" \
        bench/nsis/quillon-host.nsi >&2
done
for job in execwait nsexec; do
    makensis -V1 -DCOMPRESSOR=zlib -DPAYLOAD="$work/payload" -DOUTFILE="$work/nsis-$job.exe" \
        -DJOB=$job -DESTIMATED_KIB=$((payload_bytes >> 10)) bench/nsis/quillon-host.nsi >&2
done
x86_64-w64-mingw32-objdump -f "$work/nsis-zlib.exe" | grep -q 'file format pei-x86-64' ||
    { echo "bench: the NSIS installer is not a 64-bit program" >&2; exit 1; }

declare -A installer=([ours]=$setup [nsis-zlib]=$work/nsis-zlib.exe [nsis-lzma]=$work/nsis-lzma.exe
    [nsis-execwait]=$work/nsis-execwait.exe [nsis-nsexec]=$work/nsis-nsexec.exe [ours-standin]=$setup_standin)
declare -A installer_args=([ours]="" [nsis-zlib]=/S [nsis-lzma]=/S [nsis-execwait]=/S [nsis-nsexec]=/S
    [ours-standin]="")
# ours-standin is not a contender for any goal: it shows what our install costs with next to
# nothing to unpack, the floor that no faster unpacking can go below.
contenders=(ours nsis-execwait nsis-nsexec nsis-zlib nsis-lzma ours-standin)
whole_job=(ours nsis-execwait nsis-nsexec)
for who in "${contenders[@]}"; do record "size.$who" 0 "$(stat -c %s "${installer[$who]}")" bytes; done
packed_bytes=0
for row in 1 2 3 4 5; do packed_bytes=$((packed_bytes + $(stat -c %s "$streams/$row.deflate"))); done
record payload.packed_bytes 0 "$packed_bytes" bytes

# ---- Native measurements, before any Wine process runs ----

zopfli_options=()
if [ -n "$zopfli_pid" ]; then
    say "Waiting for zopfli"
    wait "$zopfli_pid" || { echo "bench: zopfli failed: $(cat "$work/zopfli/time.txt")" >&2; exit 1; }
    zopfli_pid=
    read -r zopfli_wall zopfli_user zopfli_system <"$work/zopfli/time.txt"
    record encode_wall.zopfli-i15 0 "$zopfli_wall" s
    zopfli_options=(--zopfli "$work/zopfli" --zopfli-seconds "$(awk -v u="$zopfli_user" -v s="$zopfli_system" 'BEGIN { print u + s }')")
fi

say "Encoding and unpacking, native"
"$native_build/bench/bench_deflate" --payload "$work/payload" --streams "$streams" \
    "${zopfli_options[@]}" --rounds $decode_rounds >>"$figures"

say "Decoding alone on the corpus, native"
wait "$corpus_pid" || { cat "$work/corpus.log" >&2; echo "bench: the decoding corpus could not be made" >&2; exit 1; }
corpus_pid=
"$native_build/bench/bench_inflate_corpus" --corpus "$work/corpus" --payload "$work/payload" \
    --rounds $decode_rounds >>"$figures"

say "Verification, native"
record verify.megabytes 0 $verify_megabytes MB
"$native_build/bench/verify_bench" $verify_megabytes $verify_rounds >>"$figures"

# A signed file for the timing program that runs in both builds.
mkdir -p "$work/verify"
signed=$("$native_build/bench/bench_make_signed_file" "$work/verify/content.bin" $verify_megabytes)
verify_key=${signed#key=}
verify_key=${verify_key%% *}
verify_signature=${signed##* signature=}

# ---- Wine: one fresh prefix with the fake system tools and a live wineserver ----

say "Wine prefix"
export QUILLON_WINE_DIR=$work/wine QUILLON_FAKE_TOOL=$windows_build/fake_tool.exe
. "$repo/tools/wine-env.sh"
fact version.wine "$("$wine" --version 2>/dev/null || echo unknown)"
wine_no_display # a message box returns at once
wine_menus_scratch "$work/menus"
WINEPREFIX=$work/prefix "$wineserver" -k 2>/dev/null || true # left over from an interrupted run
wine_prefix_fresh "$work/prefix"

# The Windows processes of this prefix that are still running: pid and command line.
prefix_processes() {
    local pid
    # shellcheck disable=SC1003 # an escaped backslash in the pattern, which is no quote
    for pid in $(pgrep -f '^[A-Za-z]:\\' || true); do
        tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
        printf '%s %s\n' "$pid" "$(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline")"
    done
}
# An install ends by opening the host through explorer.exe, which Wine keeps running (with no
# desktop it has nothing to show); those are ended after each timed run, outside the timing, and
# so is the stand-in host that the stand-in payload's install starts (the realistic payload's
# "host" is no program that runs).
end_host_openers() {
    prefix_processes | awk '/explorer\.exe .*Quillon Host|Quillon Host\\Quillon Host\.exe/ { print $1 }' |
        xargs -r kill 2>/dev/null || true
}
# Wine's own services stay for the life of the wineserver; anything else still running (the
# menu builder that a shortcut starts, a console host) would run into the next contender's time.
resident='services\.exe|winedevice\.exe|plugplay\.exe|svchost\.exe|rpcss\.exe|explorer\.exe /desktop'
settle() {
    local tries
    for ((tries = 0; tries < 100; tries++)); do
        # Again each time: an explorer.exe may start the host just as it is ended.
        end_host_openers
        prefix_processes | grep -Ev "$resident" | grep -q . || return 0
        sleep 0.05
    done
    echo "bench: still running after 5 s: $(prefix_processes | grep -Ev "$resident" | tr '\n' ';')" >&2
}
wine_started=1
wine_server_start
# The prefix's wineserver: every Windows process's requests go through it, one at a time, so its
# processor time per install is work that no other core can take over.
wineserver_pid=
for pid in $(pgrep wineserver || true); do
    tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX" && wineserver_pid=$pid
done
[ -n "$wineserver_pid" ] || { echo "bench: the prefix's wineserver is not running" >&2; exit 1; }
# Processor time of a process so far, ms (user and system; the kernel counts in 1/100 s).
cpu_ms_of() { awk '{ print ($14 + $15) * 10 }' "/proc/$1/stat"; }
# shellcheck disable=SC2119 # its default version
wine_webview2_present # so that an install ends by starting the host, not with the notice
c=$WINEPREFIX/drive_c
install_dir="$c/Program Files/Quillon Host"
records=$c/fake-tools
shortcut="$c/ProgramData/Microsoft/Windows/Start Menu/Programs/Quillon Host.lnk"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillon Host'

run_installer() {
    # shellcheck disable=SC2086 # the arguments are one word or none
    "$wine" "${installer[$1]}" ${installer_args[$1]} </dev/null >/dev/null 2>&1
}
# What an install leaves is removed before the next, outside the timing, so that every run
# writes fresh files and the fake tools' records hold one run's calls.
clear_install() {
    rm -rf "$install_dir" "$records" "$shortcut" "$c/ProgramData/Quillon Host"
    "$wine" reg delete "$uninstall_key" /f >/dev/null 2>&1 || true
    sync -f "$c" 2>/dev/null || true
}
# Every installer must leave the five files exactly as packed.
check_install() {
    local name
    [ "$1" != ours-standin ] || return 0 # its own small files
    for name in "${payload_names[@]}"; do
        cmp -s "$work/payload/$name" "$install_dir/$name" || { echo "bench: $1 did not install $name" >&2; exit 1; }
    done
}
# What the whole job left that a fairness check compares: the tools' arguments, the task
# definition they were given, the uninstall values, the copy and the shortcut.
job_traces() {
    local name
    for name in netsh.log schtasks.log schtasks-1.xml; do
        printf '== %s\n' "$name"
        od -An -c "$records/$name" 2>/dev/null || echo missing
    done
    printf '== uninstall entry\n'
    "$wine" reg query "$uninstall_key" 2>/dev/null | tr -d '\r' | grep REG_ | sort
    printf '== files\n'
    ls "$install_dir" "$shortcut" 2>&1
}

say "Warm-up, and the same job done by each whole-job contender"
shuffle "${contenders[@]}"
for who in "${order[@]}"; do
    clear_install
    run_installer "$who"
    check_install "$who"
    settle
    case " ${whole_job[*]} " in *" $who "*) job_traces >"$work/traces-$who.txt" ;; esac
done
for who in "${whole_job[@]}"; do
    diff -u "$work/traces-ours.txt" "$work/traces-$who.txt" >&2 ||
        { echo "bench: $who does not do the same job as ours (above)" >&2; exit 1; }
done
declare -A starter=([ours]=$setup [peer]=$peer [peer-imports]=$peer_imports)
for who in ours peer peer-imports; do "$wine" "${starter[$who]}" --print-build >/dev/null; done
for who in "${!starter[@]}"; do record "start_size.$who" 0 "$(stat -c %s "${starter[$who]}")" bytes; done

say "Start-up: --print-build against the trivial program, $start_rounds rounds"
for ((round = 1; round <= start_rounds; round++)); do
    shuffle ours peer peer-imports
    for who in "${order[@]}"; do
        t=$(now_ns)
        out=$("$wine" "${starter[$who]}" --print-build)
        record "start.$who" $round "$(ms_since "$t")" ms
        [ "$out" = 4 ] || { echo "bench: ${starter[$who]} printed '$out'" >&2; exit 1; }
    done
done

# Milestones of a run, from the same start as its time: when each mark was last changed (its
# status change time; NSIS gives the files their original modification times).
ms_at() { # file start_ns
    local at
    at=$(stat -c %.9Z "$1" 2>/dev/null) || return 0
    awk -v a="$at" -v t="$2" 'BEGIN { printf "%d", (a * 1e9 - t) / 1e6 }'
}
record_milestones() { # who round start_ns [prefix]
    local name last=0 at pre=${4:-}
    for name in "${payload_names[@]}"; do
        at=$(ms_at "$install_dir/$name" "$3")
        [ "${at:-0}" -le "$last" ] || last=$at
    done
    record "${pre}files.$1" "$2" "$last" ms
    case " ${whole_job[*]} " in *" $1 "*) ;; *) return 0 ;; esac
    local mark path
    for mark in copy netsh shortcut schtasks; do
        case $mark in
        copy) path="$install_dir/Quillon Host Setup.exe" ;;
        netsh) path=$records/netsh.log ;;
        shortcut) path=$shortcut ;;
        schtasks) path=$records/schtasks.log ;;
        esac
        at=$(ms_at "$path" "$3")
        [ -z "$at" ] || record "${pre}milestone.$1.$mark" "$2" "$at" ms
    done
}

# time_installs PREFIX INSTALLER...: install_rounds rounds of the installers, in a new order each
# round, their figures named with PREFIX. Each run goes through peak_rss, which adds a fork and an
# exec to every contender alike and gives the installer's own processor time; the load average is
# read just before each run.
time_installs() {
    local pre=$1 round who t line server_before
    shift
    for ((round = 1; round <= install_rounds; round++)); do
        shuffle "$@"
        fact "${pre}order.$round" "${order[*]}"
        for who in "${order[@]}"; do
            clear_install
            record "${pre}load.$who" $round "$(cut -d' ' -f1 /proc/loadavg)" load
            server_before=$(cpu_ms_of "$wineserver_pid")
            t=$(now_ns)
            # shellcheck disable=SC2086 # the arguments are one word or none
            "$native_build/bench/bench_peak_rss" "$wine" "${installer[$who]}" ${installer_args[$who]} \
                </dev/null >"$work/run.txt" 2>/dev/null
            record "${pre}install.$who" $round "$(ms_since "$t")" ms
            line=$(<"$work/run.txt")
            [ "$(field exit "$line")" = 0 ] || { echo "bench: $who failed" >&2; exit 1; }
            record "${pre}cpu.$who" $round "$(field cpu_ms "$line")" ms
            record "${pre}server_cpu.$who" $round "$(($(cpu_ms_of "$wineserver_pid") - server_before))" ms
            record_milestones "$who" $round "$t" "$pre"
            check_install "$who"
            settle
        done
    done
}

say "Install time, $install_rounds rounds of ${#contenders[@]} installers, in a new order each round"
time_installs "" "${contenders[@]}"

# The same whole jobs beside a parallel build that keeps every core busy (a clean build of the
# native tests, again and again): how the install fares on a machine that is doing other work.
load_build=$work/load-build
load_pid=
stop_load() {
    [ -z "$load_pid" ] || kill -TERM -- "-$load_pid" 2>/dev/null || true
    [ -z "$load_pid" ] || wait "$load_pid" 2>/dev/null || true
    load_pid=
}
say "Install time beside a parallel build, $install_rounds rounds of ours, nsis-execwait and ours-standin"
cmake --preset native -B "$load_build" >/dev/null
# A session of its own, so that the whole build tree ends with it. Twice as many jobs as cores:
# the build's own serial steps (configuring, linking) would otherwise leave cores idle.
# shellcheck disable=SC2016 # expanded by the inner shell, from its arguments
setsid bash -c 'while cmake --build "$1" -j "$2" --clean-first >/dev/null 2>&1; do :; done' \
    load-build "$load_build" "$((2 * $(nproc)))" &
load_pid=$!
# The load average follows the load over about a minute: wait until it is at the cores.
for ((tries = 0; tries < 300; tries++)); do
    awk -v n="$(nproc)" '{ exit !($1 >= n) }' /proc/loadavg && break
    sleep 1
done
time_installs loaded_ ours nsis-execwait ours-standin
stop_load
rm -rf "$load_build"

say "Peak memory of an install, $memory_rounds rounds"
for ((round = 1; round <= memory_rounds; round++)); do
    shuffle "${contenders[@]}"
    for who in "${order[@]}"; do
        clear_install
        # Into a file, not a pipe: the explorer.exe that an install starts would hold a pipe open.
        # shellcheck disable=SC2086
        "$native_build/bench/bench_peak_rss" "$wine" "${installer[$who]}" ${installer_args[$who]} \
            </dev/null >"$work/memory.txt"
        line=$(<"$work/memory.txt")
        [ "$(field exit "$line")" = 0 ] || { echo "bench: $who failed under peak_rss" >&2; exit 1; }
        record "peak.$who" $round "$(field peak_kib "$line")" KiB
        settle
    done
done
# The same from the Windows side: a wrapper that samples the child's working set.
for who in "${contenders[@]}"; do
    clear_install
    # shellcheck disable=SC2086
    "$wine" "$windows_build/bench/bench_peak_memory.exe" "$(win_path "${installer[$who]}")" \
        ${installer_args[$who]} </dev/null >"$work/memory.txt"
    line=$(tr -d '\r' <"$work/memory.txt")
    record "peak_sampled.$who" 1 "$(field sampled_kib "$line")" KiB
    record "peak_reported.$who" 1 "$(field peak_kib "$line")" KiB
    settle
done

say "Unpacking and verification, native build against the Windows build under Wine"
# Each invocation reports the median of its 3 rounds; the invocations alternate between builds.
win_streams=()
for row in 1 2 3 4 5; do win_streams+=("$(win_path "$streams/$row.deflate")"); done
for ((round = 1; round <= build_invocations; round++)); do
    line=$("$native_build/bench/bench_inflate_timing" 3 "$streams"/[1-5].deflate)
    record inflate_build.native $round "$(field median_ms "$line")" ms
    record fresh_touch.native $round "$(field touch_ms "$line")" ms
    # The Windows build's decoder and zlib's under Wine, in turn, in an order that alternates.
    for decoder in $( ((round % 2)) && echo "ours zlib" || echo "zlib ours"); do
        if [ "$decoder" = ours ]; then
            line=$("$wine" "$windows_build/bench/bench_inflate_timing.exe" 3 "${win_streams[@]}" | tr -d '\r')
            record inflate_build.wine $round "$(field median_ms "$line")" ms
            record fresh_touch.wine $round "$(field touch_ms "$line")" ms
        else
            line=$("$wine" "$windows_build/bench/bench_inflate_timing.exe" --zlib 3 "${win_streams[@]}" | tr -d '\r')
            record inflate_build.wine_zlib $round "$(field median_ms "$line")" ms
        fi
    done
    line=$("$native_build/bench/bench_verify_timing" "$work/verify/content.bin" "$verify_key" "$verify_signature" 3)
    record verify_build.native $round "$(field median_ms "$line")" ms
    line=$("$wine" "$windows_build/bench/bench_verify_timing.exe" "$(win_path "$work/verify/content.bin")" \
        "$verify_key" "$verify_signature" 3 | tr -d '\r')
    record verify_build.wine $round "$(field median_ms "$line")" ms
done

fact machine.load_after "$(cut -d' ' -f1-3 /proc/loadavg)"
cleanup
wine_started=0

say "Writing $results"
python3 "$repo/bench/report.py" "$figures" >"$results.new"
mv "$results.new" "$results"
echo "figures in $figures; wrote $results" >&2
