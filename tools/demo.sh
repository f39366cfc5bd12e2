#!/usr/bin/env bash
# The main job: the whole life of Quillon Host on a sandboxed Windows machine (a throwaway Wine
# prefix, with recording stand-ins for schtasks, netsh and taskkill, the real curl.exe built from
# Debian's curl source, and the feed and downloads on a local HTTPS server of the tests,
# tests/support/web_server.py). Install build 4 by hand with a device connected, publish build 5 with the
# release command, let the update run download, verify, probe and wait, disconnect the device,
# watch build 5 install itself and bring the host back, then uninstall. Prints what happened at
# each step and ends with a verdict.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
"$repo/tools/setup-machine.sh"
. "$repo/tools/jobs.sh"
started=$(date +%s)

work=$repo/build/demo
# The two build folders stay between runs (a new key rebuilds only what depends on it).
rm -rf "$work/prefix" "$work/menus" "$work/update-key.pem"
mkdir -p "$work"
# The download host of both builds: the local web server, on a port of the demo's own.
web_port=29543
host=127.0.0.1:$web_port

echo "Building the release command and two setup programs (build 4 and build 5) with a fresh key..."
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs" --target quillon-release >/dev/null
release=$repo/build/native/quillon-release
pub=$("$release" keygen --private-key "$work/update-key.pem")
# The two builds run side by side, half of the job count each.
build_variant() { # folder build version
    cmake --preset windows -B "$work/$1" -DQUILLON_BUILD_NUMBER="$2" -DQUILLON_VERSION="$3" \
        -DQUILLON_UPDATE_KEY="$pub" -DQUILLON_DOWNLOAD_HOST="$host" >/dev/null
    cmake --build "$work/$1" -j "$((jobs / 2 > 1 ? jobs / 2 : 1))" --target quillon-setup fake_tool >"$work/$1.log" 2>&1
}
build_variant build4 4 1.5.0 &
build_variant build5 5 1.5.1 &
# The first time, curl.exe builds from Debian's source for a few minutes, beside the two builds.
"$repo/tools/build-curl.sh" "$repo/build/curl" >"$work/curl.log" 2>&1 &
wait %1 && wait %2 && wait %3

export QUILLON_WINE_DIR=$repo/build/wine QUILLON_FAKE_TOOL=$work/build4/fake_tool.exe
. "$repo/tools/wine-env.sh"
wine_no_display # a message box returns at once
wine_prefix_fresh "$work/prefix"
wine_menus_scratch "$work/menus"
cp --remove-destination "$repo/build/curl/curl.exe" "$WINEPREFIX/drive_c/windows/system32/curl.exe"
listener=""
server=""
# shellcheck disable=SC2317 # run by the trap
cleanup() {
    [ -n "$listener" ] && kill "$listener" 2>/dev/null
    [ -n "$server" ] && kill "$server" 2>/dev/null
    "$wineserver" -k 2>/dev/null || true
}
trap cleanup EXIT
wine_server_start
wine() { "$wine" "$@"; }

c=$WINEPREFIX/drive_c
program_dir="$c/Program Files/Quillon Host"
setup_copy='C:\Program Files\Quillon Host\Quillon Host Setup.exe'
status_file="$program_dir/Update/status.json"
host_log="$c/ProgramData/Quillon Host Standin/host.log"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillon Host'
verdict=0
step() { printf '\n== %s\n' "$*"; }
say() { printf '   %s\n' "$*"; }
check() { if eval "$2"; then say "ok: $1"; else say "FAILED: $1"; verdict=1; fi; }
calls() { # prints and forgets what the fake tools recorded and what the web server was asked
    for tool in taskkill netsh schtasks; do
        [ -f "$c/fake-tools/$tool.log" ] || continue
        while IFS= read -r line; do say "ran $tool.exe $(printf '%s' "$line" | sed 's/\x1f/ | /g')"; done <"$c/fake-tools/$tool.log"
        rm -f "$c/fake-tools/$tool.log"
    done
    if [ -f "$c/fake-web/requests.log" ]; then
        while IFS= read -r line; do say "curl.exe asked the web server: $line"; done <"$c/fake-web/requests.log"
        rm -f "$c/fake-web/requests.log"
    fi
}
log_lines() { # the update log lines written since the last call
    local file="$program_dir/Update/updates.log" seen=${log_seen:-0}
    [ -f "$file" ] || return 0
    tail -n +"$((seen + 1))" "$file" | sed 's/^/   log: /'
    log_seen=$(wc -l <"$file")
}
status() { cat "$status_file" 2>/dev/null || true; }
entry() { wine reg query "$uninstall_key" /v "$1" 2>/dev/null | tr -d '\r' | awk -v v="$1" '$1 == v {print $NF}'; }
# shellcheck disable=SC2317 # called by the checks' eval
hosts_running() { wine tasklist.exe 2>/dev/null | tr -d '\r' | grep -ci '^Quillon Host.exe' || true; }
# shellcheck disable=SC2317 # called by the checks' eval
device_connections() { ss -tn state established "( sport = :$port )" 2>/dev/null | tail -n +2 | wc -l; }

# The machine: WebView2 present, and a paired phone that the host connects to when it starts.
wine_webview2_present 120.0.2210.91
port=$((20000 + RANDOM % 20000))
mkdir -p "$c/ProgramData/Quillon Host Standin"
printf '127.0.0.1:%s\n' "$port" >"$c/ProgramData/Quillon Host Standin/device.txt"
nc -lk 127.0.0.1 "$port" >/dev/null &
listener=$!

step "1. Install build 4 by hand"
printf '   Quillon-Host-Setup.exe --print-build says: %s\n' "$(wine "$work/build4/Quillon-Host-Setup.exe" --print-build)"
rc=0
wine "$work/build4/Quillon-Host-Setup.exe" || rc=$?
say "exit code $rc"
calls
log_lines
# shellcheck disable=SC2012 # names for a person to read
say "install folder: $(ls "$program_dir" | tr '\n' ',' | sed 's/,$//; s/,/, /g')"
say "uninstall entry: DisplayVersion $(entry DisplayVersion), Build $(entry Build), UninstallString $(wine reg query "$uninstall_key" /v UninstallString 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p')"
check "install exits 0" "[ $rc -eq 0 ]"
check "the five host files and the setup copy are there" "[ \$(ls \"\$program_dir\" | grep -c -e '\\.exe$' -e '\\.dll$') -eq 6 ]"
wait_for() { local i; for i in $(seq 1 "$2"); do eval "$1" && return 0; sleep 1; done; return 1; }
check "the host started and a device connected to it" "wait_for '[ \$(device_connections) -ge 1 ]' 20"

step "2. Publish build 5 to the feed with the release command, on the local HTTPS server"
rm -f "$work/web-server.ready"
python3 "$repo/tests/support/web_server.py" --root "$c/fake-web" --port "$web_port" --ready "$work/web-server.ready" &
server=$!
# shellcheck disable=SC2016 # wait_for evaluates it each time
wait_for '[ -s "$work/web-server.ready" ]' 30 || { echo "the web server did not start"; exit 1; }
# The server keeps https://HOST:PORT/PATH in fake-web/HOST_PORT/PATH.
feed_dir="$c/fake-web/${host/:/_}/download"
mkdir -p "$feed_dir/windows"
cp "$work/build5/Quillon-Host-Setup.exe" "$feed_dir/Quillon-Host-Setup-5.exe"
"$release" publish --private-key "$work/update-key.pem" --feed "$feed_dir/windows/appcast.xml" \
    --setup "$feed_dir/Quillon-Host-Setup-5.exe" --version 1.5.1 --build 5 \
    --url "https://$host/download/Quillon-Host-Setup-5.exe" --download-host "$host"
say "feed item: $(grep -o '<item>.*</item>' "$feed_dir/windows/appcast.xml" | cut -c1-160)..."

step "3. The scheduled task runs the update (--update, as the task does)"
wine "$setup_copy" --update &
updater=$!
check "the update waits while the device is connected" "wait_for 'grep -qs \"\\\"waiting\\\"\" \"\$status_file\"' 60"
calls
log_lines
say "status.json: $(status)"
sleep 15
check "after 15 s the device is still connected and the update still waits" \
    "[ \$(device_connections) -ge 1 ] && grep -q '\"waiting\"' \"\$status_file\""

step "4. The device disconnects; after two quiet minutes build 5 installs itself"
kill "$listener"
listener=""
nc -lk 127.0.0.1 "$port" >/dev/null & # the phone is back later, for the restarted host
listener=$!
printf '   waiting'
for i in $(seq 1 200); do
    grep -q '"current"' "$status_file" 2>/dev/null && [ "$(entry Build)" = "0x5" ] && break
    sleep 2
    [ $((i % 5)) -eq 0 ] && printf '.'
done
echo
wait "$updater" || true
sleep 2
calls
log_lines
say "status.json: $(status)"
say "uninstall entry: DisplayVersion $(entry DisplayVersion), Build $(entry Build)"
say "host starts: $(grep -c started "$host_log") in all; the last: $(grep started "$host_log" | tail -n 1 | cut -c1-90)"
check "status is current with installedBuild 5" "grep -q '\"state\":\"current\",\"installedBuild\":5' \"\$status_file\""
check "build 5 logged \"installed\"" "grep -q ' build 5: installed$' \"\$program_dir/Update/updates.log\""
check "the uninstall entry says build 5, version 1.5.1" "[ \"\$(entry Build)\" = 0x5 ] && [ \"\$(entry DisplayVersion)\" = 1.5.1 ]"
# The new setup runs from its download, which Windows cannot delete while it runs; the next
# update run tidies it away, as it does every download that is not newer than its own build.
# shellcheck disable=SC2012 # names for a person to read
say "left in Downloads: $(ls "$program_dir/Update/Downloads" 2>/dev/null | tr '\n' ' ')"
check "the downloads are gone but for the running new setup" \
    "[ -z \"\$(ls \"\$program_dir/Update/Downloads\" 2>/dev/null | grep -v '^Quillon-Host-Setup-5.exe$')\" ]"
check "the host came back with --background" "wait_for 'grep started \"\$host_log\" | tail -n 1 | grep -q -- --background' 10"
check "the setup copy is build 5" "[ \"\$(wine \"\$setup_copy\" --print-build)\" = 5 ]"

step "5. Uninstall (--uninstall --quiet, from the setup copy)"
rc=0
wine "$setup_copy" --uninstall --quiet || rc=$?
say "exit code $rc"
calls
sleep 4
check "uninstall exits 0" "[ $rc -eq 0 ]"
check "no host runs any more" "[ \$(hosts_running) -eq 0 ]"
check "the install folder is gone" "[ ! -e \"\$program_dir\" ]"
check "the state folder is gone" "[ ! -e \"\$c/ProgramData/Quillon Host\" ]"
check "the Start-menu shortcut is gone" "[ ! -e \"\$c/ProgramData/Microsoft/Windows/Start Menu/Programs/Quillon Host.lnk\" ]"
check "the uninstall entry is gone" "! wine reg query \"\$uninstall_key\" >/dev/null 2>&1"
settings=$(find "$c/users" -path '*Quillon Host/settings.txt' 2>/dev/null | head -n 1)
check "the user's own settings remain ($settings)" "[ -n \"\$settings\" ] && [ -f \"\$settings\" ]"

echo
printf 'The demo took %s s.\n' "$(($(date +%s) - started))"
if [ $verdict -eq 0 ]; then echo "VERDICT: the whole life cycle worked"; else echo "VERDICT: something failed (see above)"; fi
exit $verdict
