#!/usr/bin/env bash
# Measures what the tray's ripple costs: the program's own process (where the pulse thread and
# the tray live) and its whole process tree, once with a finished loop (after a burst of
# ripples in its first 15 s the tray ripples once every two minutes; measured after the burst)
# and once with a running loop (the tray stands still).
#   bash bench/tray_pulse.sh [seconds per run, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
program=build/app/pilloscope
[ -x "$program" ] || { echo "build first: bash scripts/build.sh"; exit 1; }

source bench/desktop.sh

# own_ticks PID: CPU ticks of that one process, its threads included.
own_ticks() {
    read -r -a f < <(sed 's/^.*) //' /proc/"$1"/stat 2>/dev/null || echo)
    echo $((f[11] + f[12]))
}

# run NAME LOG: one measurement with one loop project whose runner log is LOG.
run() {
    local name=$1 log=$2
    local home="$work/home-$name"
    mkdir -p "$home/.pilloscope" "$home/demo/.loop" "$work/run-$name"
    chmod 700 "$work/run-$name"
    printf '%b' "$log" >"$home/demo/.loop/nohup.out"
    echo "{\"projects\": [\"$home/demo\"], \"scan\": [], \"sessions\": false}" \
        >"$home/.pilloscope/config.json"
    env HOME="$home" XDG_RUNTIME_DIR="$work/run-$name" \
        dbus-run-session -- "$program" >/dev/null 2>&1 &
    local session=$!
    sleep 30 # start-up, the first refreshes and a finished loop's burst of ripples settle
    bench_pid=$(pgrep -P "$session" -x pilloscope || true)
    [ -n "$bench_pid" ] || { echo "$name: the program did not start"; kill "$session"; return; }
    local own_before tree_before own_after tree_after
    own_before=$(own_ticks "$bench_pid")
    tree_before=$(cpu_ticks "$bench_pid")
    sleep "$seconds"
    own_after=$(own_ticks "$bench_pid")
    tree_after=$(cpu_ticks "$bench_pid")
    local icons
    icons=$(find "$work/run-$name" -name '*.png' | wc -l)
    awk -v n="$name" -v o=$((own_after - own_before)) -v w=$((tree_after - tree_before)) \
        -v t="$tick" -v s="$seconds" -v i="$icons" \
        'BEGIN { printf "%-8s program %5.2f%% of a core   whole tree %5.2f%%   icon files %d\n",
                 n, 100 * o / (t * s), 100 * w / (t * s), i }'
    kill "$bench_pid"
    wait "$session" 2>/dev/null || true
    bench_pid=""
}

echo "Tray pulse, ${seconds}s per run, Xvfb 1920x1080 + xcompmgr, D-Bus session without a tray host"
run done "[10:00:00] step 1 started\n[10:05:00] Deadline reached, stopping\n"
# A step that started just now is running, not stalled.
run running "[$(date +%H:%M:%S)] step 1 started\n"
