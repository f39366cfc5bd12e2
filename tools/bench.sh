#!/usr/bin/env bash
# The benchmark: measures the setup program against its peers, side by side in one run, and
# writes bench/RESULTS.md. Not part of the tests. About 6 to 9 minutes on a fresh machine.
#
#   tools/bench.sh           the full run; writes bench/RESULTS.md
#   tools/bench.sh --quick   few rounds and no zopfli, to try the command out; writes
#                            build/bench/RESULTS-quick.md instead
#
# 1. installer size and silent install time under Wine against NSIS (solid zlib and LZMA) with
#    the same realistic 35 MB payload (bench/make-realistic-payload.sh);
# 2. payload encoding: the pack tool's streams against zlib -9, libdeflate -12 and zopfli;
# 3. unpacking speed of inflate_raw against libdeflate and zlib, natively and under Wine;
# 4. verification of 30 MB against OpenSSL (bench/verify_bench.cpp), natively and under Wine;
# 5. start-up: "--print-build" against a trivial static MinGW program, under Wine;
# 6. peak memory of an install, ours against NSIS.
# Every comparison alternates its contenders run by run, so that both see the same load.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"

work=$repo/build/bench
native_build=$repo/build/bench-native
windows_build=$repo/build/bench-windows
verify_megabytes=30

if [ "${1:-}" = --quick ]; then
    quick=1 install_rounds=3 start_rounds=5 memory_rounds=1 decode_rounds=3 verify_rounds=3 build_invocations=2
    results=$work/RESULTS-quick.md
else
    quick=0
    install_rounds=9 # runs of each installer
    start_rounds=31  # "--print-build" runs of each program
    memory_rounds=3  # installs of each installer for peak memory
    decode_rounds=9
    verify_rounds=15
    build_invocations=7 # of each build, for the native-against-Wine tables
    results=$repo/bench/RESULTS.md
fi
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
jobs=$(nproc)

say() { printf '\n== %s\n' "$*" >&2; }
now_ns() { date +%s%N; }
ms_since() { echo $((($(now_ns) - $1) / 1000000)); }

# Reads numbers separated by blanks or line ends; prints "median min max" (the median of an
# even count is the mean of the middle two).
stats() {
    tr -s ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END {
        if (NR == 0) { print "- - -"; exit }
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        print m, v[1], v[NR] }'
}
median() { stats | cut -d' ' -f1; }
with_commas() { sed ':a; s/\B[0-9]\{3\}\>/,&/; ta' <<<"$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
met() { awk -v a="$1" -v b="$2" 'BEGIN { print (a <= b ? "met" : "**not met**") }'; }
field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$2"; }

say "Packages"
"$repo/tools/setup-machine.sh"

say "Machine"
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
[ -n "$cpu" ] || cpu=$(lscpu | sed -n 's/^Model name:[[:space:]]*//p' | head -1)
cores=$(nproc)
memory_gib=$(awk '/^MemTotal:/ { printf "%.1f", $2 / 1048576 }' /proc/meminfo)
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
started_at=$(date -u '+%Y-%m-%d %H:%M UTC')
commit=$(git rev-parse --short HEAD)
git diff --quiet HEAD -- src tools cmake CMakeLists.txt || commit="$commit (with uncommitted changes)"
echo "$cpu, $cores cores, $memory_gib GiB, load $load_before" >&2

say "Realistic payload"
bench/make-realistic-payload.sh "$work/payload" >&2
payload_names=("Quillon Host.exe" WebView2Loader.dll libgcc_s_seh-1.dll "libstdc++-6.dll" libwinpthread-1.dll)
payload_bytes=0
for name in "${payload_names[@]}"; do payload_bytes=$((payload_bytes + $(stat -c %s "$work/payload/$name"))); done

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
wine_started=0
cleanup() {
    [ -z "$zopfli_pid" ] || kill "$zopfli_pid" 2>/dev/null || true
    [ $wine_started = 0 ] || {
        end_host_openers
        "$wineserver" -k 2>/dev/null || true
        "$wineserver" -w 2>/dev/null || true
    }
}
trap cleanup EXIT

say "Native build (no sanitizers)"
cmake -S "$repo" -B "$native_build" -DCMAKE_BUILD_TYPE=Release -DQUILLON_SANITIZE=OFF -DQUILLON_BENCHMARKS=ON >/dev/null
cmake --build "$native_build" -j "$jobs" \
    --target verify_bench bench_deflate bench_peak_rss bench_make_signed_file bench_verify_timing bench_inflate_timing >/dev/null

say "Windows build with the realistic payload"
cmake --preset windows -B "$windows_build" -DQUILLON_PAYLOAD_DIR="$work/payload" -DQUILLON_BENCHMARKS=ON >/dev/null
cmake --build "$windows_build" -j "$jobs" --target quillon-setup fake_tool \
    bench_print_build_peer bench_print_build_imports bench_peak_memory bench_verify_timing bench_inflate_timing >/dev/null
setup=$windows_build/Quillon-Host-Setup.exe
peer=$windows_build/bench/bench_print_build_peer.exe
peer_imports=$windows_build/bench/bench_print_build_imports.exe
streams=$windows_build/payload-streams

say "NSIS installers"
for compressor in zlib lzma; do
    makensis -V1 -DCOMPRESSOR=$compressor -DPAYLOAD="$work/payload" -DOUTFILE="$work/nsis-$compressor.exe" \
        bench/nsis/quillon-host.nsi >&2
done
x86_64-w64-mingw32-objdump -f "$work/nsis-zlib.exe" | grep -q 'file format pei-x86-64' ||
    { echo "bench: the NSIS installer is not a 64-bit program" >&2; exit 1; }

# ---- Native measurements, before any Wine process runs ----

zopfli_options=()
if [ -n "$zopfli_pid" ]; then
    say "Waiting for zopfli"
    wait "$zopfli_pid" || { echo "bench: zopfli failed: $(cat "$work/zopfli/time.txt")" >&2; exit 1; }
    zopfli_pid=
    read -r zopfli_wall zopfli_user zopfli_system <"$work/zopfli/time.txt"
    zopfli_wall=$(awk -v w="$zopfli_wall" 'BEGIN { printf "%.1f", w }')
    zopfli_seconds=$(awk -v u="$zopfli_user" -v s="$zopfli_system" 'BEGIN { printf "%.1f", u + s }')
    zopfli_options=(--zopfli "$work/zopfli" --zopfli-seconds "$zopfli_seconds")
fi

say "Encoding and unpacking, native"
deflate_report=$("$native_build/bench/bench_deflate" --payload "$work/payload" --streams "$streams" \
    "${zopfli_options[@]}" --rounds $decode_rounds)
encoding_report=$(sed -n '/^### Payload encoding/,/^### /{/^### /d; p}' <<<"$deflate_report" | sed '/./,$!d')
decoding_report=$(sed -n '/^### Unpacking/,${/^### /d; p}' <<<"$deflate_report" | sed '/./,$!d')

say "Verification, native"
verify_report=$("$native_build/verify_bench" $verify_megabytes $verify_rounds)
verify_line=$(grep -A3 '^Ed25519 verification' <<<"$verify_report")
verify_ours_ms=$(sed -n 's/^ *verify_download *\([0-9.]*\) ms.*/\1/p' <<<"$verify_line")
verify_openssl_ms=$(sed -n 's/^ *OpenSSL EVP_DigestVerify *\([0-9.]*\) ms.*/\1/p' <<<"$verify_line")
verify_ratio=$(sed -n 's/.*ratio of medians \([0-9.]*\),.*/\1/p' <<<"$verify_line")

# A signed file for the timing program that runs in both builds.
mkdir -p "$work/verify"
signed=$("$native_build/bench/bench_make_signed_file" "$work/verify/content.bin" $verify_megabytes)
verify_key=${signed#key=}
verify_key=${verify_key%% *}
verify_signature=${signed##* signature=}

# ---- Wine: one fresh prefix with the fake system tools and a live wineserver ----

say "Wine prefix"
export WINEDEBUG=-all QUILLON_WINE_DIR=$work/wine QUILLON_FAKE_TOOL=$windows_build/fake_tool.exe
export WINEDLLOVERRIDES="schtasks.exe,netsh.exe,taskkill.exe=n"
export WINEPREFIX=$work/prefix
unset DISPLAY # no desktop: a message box returns at once
"$wineserver" -k 2>/dev/null || true # left over from an interrupted run
"$repo/tests/wine/prefix.sh" fresh "$WINEPREFIX"

# The Windows processes of this prefix that are still running: pid and command line.
prefix_processes() {
    local pid
    for pid in $(pgrep -f '^[A-Za-z]:\\' || true); do
        tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
        printf '%s %s\n' "$pid" "$(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline")"
    done
}
# Our install ends by opening the host through explorer.exe, which Wine keeps running (with no
# desktop it has nothing to show); those are ended after each timed run, outside the timing.
end_host_openers() {
    prefix_processes | awk '/explorer\.exe .*Quillon Host/ { print $1 }' | xargs -r kill 2>/dev/null || true
}
# Wine's own services stay for the life of the wineserver; anything else still running (the
# menu builder that a shortcut starts, a console host) would run into the next contender's time.
resident='services\.exe|winedevice\.exe|plugplay\.exe|svchost\.exe|rpcss\.exe|explorer\.exe /desktop'
settle() {
    end_host_openers
    local tries
    for ((tries = 0; tries < 100; tries++)); do
        prefix_processes | grep -Ev "$resident" | grep -q . || return 0
        sleep 0.05
    done
    echo "bench: still running after 5 s: $(prefix_processes | grep -Ev "$resident" | tr '\n' ';')" >&2
}
win_path() { echo "Z:${1//\//\\}"; }
wine_started=1
"$wineserver" -p
# WebView2 counts as present, so our install ends by starting the host, not with the notice.
"$wine" reg add 'HKLM\SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}' \
    /v pv /t REG_SZ /d 120.0.0.0 /f >/dev/null 2>&1
install_dir=$WINEPREFIX/drive_c/Program\ Files/Quillon\ Host

declare -A installer=([ours]=$setup [nsis-zlib]=$work/nsis-zlib.exe [nsis-lzma]=$work/nsis-lzma.exe)
declare -A installer_args=([ours]="" [nsis-zlib]=/S [nsis-lzma]=/S)
contenders=(ours nsis-zlib nsis-lzma)

run_installer() {
    # shellcheck disable=SC2086 # the arguments are one word or none
    "$wine" "${installer[$1]}" ${installer_args[$1]} </dev/null >/dev/null 2>&1
}

# Every installer must leave the five files exactly as packed.
check_install() {
    local name
    for name in "${payload_names[@]}"; do
        cmp -s "$work/payload/$name" "$install_dir/$name" || { echo "bench: $1 did not install $name" >&2; exit 1; }
    done
}

say "Warm-up"
for who in "${contenders[@]}"; do
    rm -rf "$install_dir"
    run_installer "$who"
    check_install "$who"
    settle
done
declare -A starter=([ours]=$setup [peer]=$peer [peer-imports]=$peer_imports)
for who in ours peer peer-imports; do "$wine" "${starter[$who]}" --print-build >/dev/null; done

say "Start-up: --print-build against the trivial program, $start_rounds runs each"
declare -A start_ms=()
for ((i = 0; i < start_rounds; i++)); do
    for who in ours peer peer-imports; do
        t=$(now_ns)
        out=$("$wine" "${starter[$who]}" --print-build)
        start_ms[$who]+="$(ms_since "$t") "
        [ "$out" = 4 ] || { echo "bench: ${starter[$who]} printed '$out'" >&2; exit 1; }
    done
done

say "Install time, $install_rounds runs of each installer, alternating"
declare -A install_ms=() written_ms=()
for ((i = 0; i < install_rounds; i++)); do
    for who in "${contenders[@]}"; do
        rm -rf "$install_dir"
        sync -f "$WINEPREFIX" 2>/dev/null || true
        t=$(now_ns)
        run_installer "$who" || { echo "bench: $who failed" >&2; exit 1; }
        install_ms[$who]+="$(ms_since "$t") "
        # When the last of the five files was complete, from the same start: its change time,
        # since NSIS gives the files their original modification times.
        last=$(for name in "${payload_names[@]}"; do stat -c %.9Z "$install_dir/$name"; done | sort -n | tail -1)
        written_ms[$who]+="$(awk -v a="$last" -v t="$t" 'BEGIN { printf "%d", (a * 1e9 - t) / 1e6 }') "
        check_install "$who"
        settle
    done
done

say "Peak memory of an install, $memory_rounds runs each"
declare -A peak_kib=() sampled_kib=() reported_kib=()
for ((i = 0; i < memory_rounds; i++)); do
    for who in "${contenders[@]}"; do
        rm -rf "$install_dir"
        # Into a file, not a pipe: the explorer.exe that our install starts would hold a pipe open.
        "$native_build/bench/bench_peak_rss" "$wine" "${installer[$who]}" ${installer_args[$who]} \
            </dev/null >"$work/memory.txt"
        line=$(<"$work/memory.txt")
        [ "$(field exit "$line")" = 0 ] || { echo "bench: $who failed under peak_rss" >&2; exit 1; }
        peak_kib[$who]+="$(field peak_kib "$line") "
        settle
    done
done
# The same from the Windows side: a wrapper that samples the child's working set.
for who in "${contenders[@]}"; do
    rm -rf "$install_dir"
    "$wine" "$windows_build/bench/bench_peak_memory.exe" "$(win_path "${installer[$who]}")" \
        ${installer_args[$who]} </dev/null >"$work/memory.txt"
    line=$(tr -d '\r' <"$work/memory.txt")
    sampled_kib[$who]=$(field sampled_kib "$line")
    reported_kib[$who]=$(field peak_kib "$line")
    settle
done

say "Unpacking and verification, native build against the Windows build under Wine"
# Each invocation reports the median of its rounds; the invocations alternate between builds.
declare -A inflate_ms=() verify_ms=()
win_streams=()
for row in 1 2 3 4 5; do win_streams+=("$(win_path "$streams/$row.deflate")"); done
for ((i = 0; i < build_invocations; i++)); do
    line=$("$native_build/bench/bench_inflate_timing" 3 "$streams"/[1-5].deflate)
    inflate_ms[native]+="$(field median_ms "$line") "
    line=$("$wine" "$windows_build/bench/bench_inflate_timing.exe" 3 "${win_streams[@]}" | tr -d '\r')
    inflate_ms[wine]+="$(field median_ms "$line") "
    line=$("$native_build/bench/bench_verify_timing" "$work/verify/content.bin" "$verify_key" "$verify_signature" 3)
    verify_ms[native]+="$(field median_ms "$line") "
    line=$("$wine" "$windows_build/bench/bench_verify_timing.exe" "$(win_path "$work/verify/content.bin")" \
        "$verify_key" "$verify_signature" 3 | tr -d '\r')
    verify_ms[wine]+="$(field median_ms "$line") "
done

load_after=$(cut -d' ' -f1-3 /proc/loadavg)
cleanup
wine_started=0

# ---- RESULTS.md ----

say "Writing bench/RESULTS.md"
size_ours=$(stat -c %s "$setup")
size_zlib=$(stat -c %s "$work/nsis-zlib.exe")
size_lzma=$(stat -c %s "$work/nsis-lzma.exe")
packed_bytes=0
for row in 1 2 3 4 5; do packed_bytes=$((packed_bytes + $(stat -c %s "$streams/$row.deflate"))); done
read -r install_ours _ _ <<<"$(stats <<<"${install_ms[ours]}")"
read -r install_zlib _ _ <<<"$(stats <<<"${install_ms[nsis-zlib]}")"
read -r start_ours _ _ <<<"$(stats <<<"${start_ms[ours]}")"
read -r start_peer _ _ <<<"$(stats <<<"${start_ms[peer]}")"
row_of() { # label, list of numbers -> "| label | median | min | max |"
    read -r m lo hi <<<"$(stats <<<"$2")"
    echo "| $1 | $m | $lo | $hi |"
}
build_row() { # label, list of milliseconds, bytes handled -> table row with MB/s
    read -r m lo hi <<<"$(stats <<<"$2")"
    echo "| $1 | $m | $lo | $hi | $(awk -v b="$3" -v ms="$m" 'BEGIN { printf "%.0f", b / 1e3 / ms }') |"
}
kib_to_mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k * 1024 / 1e6 }'; }
wine_version=$("$wine" --version 2>/dev/null || echo unknown)
nsis_version=$(makensis -VERSION 2>/dev/null || echo unknown)
mingw_version=$(x86_64-w64-mingw32-g++-posix -dumpfullversion 2>/dev/null || echo unknown)

{
    cat <<EOF
# Benchmark results

Written by \`tools/bench.sh\` on $started_at, commit $commit.

Machine: $cpu, $cores cores, $memory_gib GiB of memory; load average $load_before at the start,
$load_after at the end (other work on the machine shares the cores: figures of one run are
comparable with each other, since every comparison alternates its contenders run by run).
Wine: $wine_version (wine64, live wineserver, fresh prefix from the test template, no display).
NSIS: makensis $nsis_version. MinGW-w64 g++ $mingw_version. Native: $(c++ -dumpfullversion 2>/dev/null | sed 's/^/g++ /'), Release, no sanitizers.

Payload: five Windows PE files from Wine's own DLLs, $(with_commas "$payload_bytes") bytes in all
(\`bench/make-realistic-payload.sh\`: "Quillon Host.exe" is 26,000,000 bytes cut from mshtml,
wined3d, shell32, msxml3, windowscodecs and msi; d2d1 as "WebView2Loader.dll"; msvcp90 as
"libstdc++-6.dll"; the first 200,000 bytes of ole32 and 70,000 of user32 as the two others).
Our setup program is built with this payload (\`-DQUILLON_PAYLOAD_DIR\`), the NSIS installers
from \`bench/nsis/quillon-host.nsi\` with the same five files.

## Goals

| goal | ours | peer | ratio | |
|---|---:|---:|---:|---|
| installer no larger than NSIS's (solid zlib) | $(with_commas "$size_ours") bytes | $(with_commas "$size_zlib") bytes | $(ratio "$size_ours" "$size_zlib") | $(met "$size_ours" "$size_zlib") |
| install at least as fast as NSIS's (solid zlib), median | $install_ours ms | $install_zlib ms | $(ratio "$install_ours" "$install_zlib") | $(met "$install_ours" "$install_zlib") |
| verification of $verify_megabytes MB within 1.5x OpenSSL, native, median | $verify_ours_ms ms | $verify_openssl_ms ms | $verify_ratio | $(met "$verify_ratio" 1.5) |
| \`--print-build\` within 1.2x a trivial program, under Wine, median | $start_ours ms | $start_peer ms | $(ratio "$start_ours" "$start_peer") | $(met "$(ratio "$start_ours" "$start_peer")" 1.2) |

## 1. Installer size and install time against NSIS

What each timed run does, from the start of \`wine64 INSTALLER\` until it returns, with the install
folder removed before each run (so every run writes fresh files) and the runs alternating
ours, NSIS zlib, NSIS LZMA, $install_rounds rounds after one warm-up round:

- **ours**: \`Quillon-Host-Setup.exe\` with no arguments: looks for running hosts (none), creates
  the folder, unpacks the five files, copies itself beside them as "Quillon Host Setup.exe",
  runs \`netsh.exe\` twice (firewall rule), saves the Start-menu shortcut through COM (Wine
  starts its menu builder), writes the uninstall entry in the registry, writes the task XML
  and runs \`schtasks.exe\` once, finds the WebView2 runtime registered and starts
  \`explorer.exe\` with the host's path without waiting. netsh, schtasks, taskkill and curl are
  the recording fakes of the tests (each a Windows process start, with a console host), so
  **our install also registers things while NSIS only unpacks and writes**.
- **NSIS**: \`nsis-zlib.exe /S\` and \`nsis-lzma.exe /S\`: silent, unpacks the same five files
  into "\$PROGRAMFILES64\\Quillon Host" and ends; no registrations, no uninstaller.

After every run the five files are compared byte for byte with the originals.
"Files written" is the time from the same start until the last of the five files was complete
(its status change time), which separates unpacking from the rest.

| installer | size, bytes | install median, ms | min | max | files written, median ms |
|---|---:|---:|---:|---:|---:|
EOF
    for who in "${contenders[@]}"; do
        read -r m lo hi <<<"$(stats <<<"${install_ms[$who]}")"
        w=$(median <<<"${written_ms[$who]}")
        echo "| $who | $(with_commas "$(stat -c %s "${installer[$who]}")") | $m | $lo | $hi | $w |"
    done
    cat <<EOF

Our installer is the payload ($(with_commas "$packed_bytes") bytes of raw DEFLATE) plus
$(with_commas $((size_ours - packed_bytes))) bytes of program.

## 2. Payload encoding

The five files, each as one raw DEFLATE stream, sizes summed; native encoders, one run each.

$encoding_report

$([ $quick = 1 ] && echo "zopfli skipped (--quick)." ||
        echo "zopfli ran once (\`zopfli --deflate --i15\`, the five files one after another, on one core while the" \
            "builds ran alongside): its time above is CPU time (user and system); it took $zopfli_wall s of wall time.")
Raw DEFLATE is the payload's format, so LZMA's $(with_commas "$size_lzma")-byte installer is not a
size target.

## 3. Unpacking, native

The pack tool's five streams, decoded natively.

$decoding_report

### Unpacking, the same program natively and in the Windows build under Wine

\`bench/inflate_timing.cpp\` decodes the pack tool's five streams with \`inflate_raw\`; $build_invocations
invocations of each build, alternating, each giving the median of 3 rounds:

| build | median ms | min | max | MB/s (median) |
|---|---:|---:|---:|---:|
$(build_row native "${inflate_ms[native]}" "$payload_bytes")
$(build_row "Windows (MinGW), under Wine" "${inflate_ms[wine]}" "$payload_bytes")

## 4. Verification

\`bench/verify_bench.cpp\` (native, $verify_megabytes MB, $verify_rounds repetitions alternating ours and
OpenSSL; it reports median and fastest):

\`\`\`
$verify_report
\`\`\`

The same check in the Windows build: \`bench/verify_timing.cpp\` times \`verify_download_with_key\` on a
$verify_megabytes MB file of random bytes signed by OpenSSL (\`bench/make_signed_file.cpp\`); $build_invocations
invocations of each build, alternating, each giving the median of 3 rounds:

| build | median ms | min | max | MB/s (median) |
|---|---:|---:|---:|---:|
$(build_row native "${verify_ms[native]}" $((verify_megabytes * 1000000)))
$(build_row "Windows (MinGW), under Wine" "${verify_ms[wine]}" $((verify_megabytes * 1000000)))

## 5. Start-up

\`wine64 Quillon-Host-Setup.exe --print-build\` (the realistic-payload build) against
\`bench/print_build_peer.c\` (static MinGW, GUI subsystem, prints "4"), $start_rounds runs each,
alternating, live wineserver; wall time of \`wine64\` from the shell, output checked to be "4".
A third program, \`bench/print_build_imports.c\`, is the trivial one importing the same system
DLLs as ours (advapi32, ole32, oleaut32, shell32, user32), to show what loading them costs.

| program | size, bytes | median ms | min | max |
|---|---:|---:|---:|---:|
$(row_of "ours, --print-build | $(with_commas "$(stat -c %s "$setup")")" "${start_ms[ours]}")
$(row_of "trivial program | $(with_commas "$(stat -c %s "$peer")")" "${start_ms[peer]}")
$(row_of "trivial program with our imports | $(with_commas "$(stat -c %s "$peer_imports")")" "${start_ms[peer-imports]}")

## 6. Peak memory of an install

The kernel's high-water mark of resident memory (VmHWM, read as \`ru_maxrss\` by
\`bench/peak_rss.cpp\` after the process ends) of the \`wine64\` process, which Wine's loader turns
into the Windows process itself; $memory_rounds run(s) each, the same install runs as above.
The Windows side, from \`bench/peak_memory_win.cpp\` (one more run each): \`PeakWorkingSetSize\`
read after the child ended, which Wine takes from the Linux process and so reads 0 once that
is gone, and the largest working set seen by sampling the child every millisecond.

| installer | peak resident, MB (median) | min | max | PeakWorkingSetSize after the end, MB | sampled peak, MB |
|---|---:|---:|---:|---:|---:|
EOF
    for who in "${contenders[@]}"; do
        read -r m lo hi <<<"$(stats <<<"${peak_kib[$who]}")"
        echo "| $who | $(kib_to_mb "$m") | $(kib_to_mb "$lo") | $(kib_to_mb "$hi") |" \
            "$(kib_to_mb "${reported_kib[$who]:-0}") | $(kib_to_mb "${sampled_kib[$who]:-0}") |"
    done
    cat <<EOF

Our setup program holds each unpacked file whole in one buffer that starts at twice the
compressed size and doubles when full (the host program: about 26 MB unpacked), and its own
image (with the payload inside) is mapped while it runs; NSIS streams through small buffers.
EOF
} >"$results"
echo "wrote $results" >&2
