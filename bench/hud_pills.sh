#!/usr/bin/env bash
# Whole process tree (ours and WebKit's) with 1, 5 and 20 real loop pills on a private Xvfb
# display with a compositor: CPU when every pill is still (done/error: no endless motion) and
# when the pills are in mixed states (running, blocked and stalled pills animate), and PSS.
#   bash bench/hud_pills.sh [seconds per run, default 30]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
program=$PWD/build/app/pilloscope
[ -x "$program" ] || { echo "build first: bash scripts/build.sh"; exit 1; }

source bench/desktop.sh

at() { date -d "-$1 min" +%H:%M:%S; }

# loop FOLDER STATE: a loop log whose analysis gives STATE.
loop() {
    mkdir -p "$1/.loop"
    case $2 in
    running) printf '[%s] ## Night loop started: until 06:00\n[%s] Step 1: starting\n' "$(at 3)" "$(at 2)" ;;
    blocked) printf '[%s] ## Night loop started: until 06:00\n[%s] Step 1: starting\n[%s] Step 1: exit 0, 0 commits, status BLOCKED: key\n' "$(at 9)" "$(at 8)" "$(at 2)" ;;
    stalled) printf '[%s] ## Night loop started: until 06:00\n[%s] Step 1: starting\n' "$(at 59)" "$(at 58)" ;;
    done) printf '[%s] ## Night loop started: until 06:00\n[%s] Step 1: starting\n[%s] Step 1: exit 0, 1 commits, status DONE\n' "$(at 9)" "$(at 8)" "$(at 2)" ;;
    error) printf 'nothing the runner wrote\n' ;;
    esac >"$1/.loop/nohup.out"
    # The stalled loop's tree must look quiet too.
    [ "$2" = stalled ] && touch -d '-58 min' "$1/.loop/nohup.out" "$1/.loop" "$1"
    return 0
}

# run NAME COUNT STATE...: COUNT pills cycling through the given states.
run() {
    local name=$1 count=$2
    shift 2
    local states=("$@") home="$work/home-$name-$count" projects="" i
    mkdir -p "$home/.pilloscope" "$work/run-$name-$count"
    chmod 700 "$work/run-$name-$count"
    for i in $(seq 1 "$count"); do
        local folder="$home/p$i" state=${states[$(((i - 1) % ${#states[@]}))]}
        loop "$folder" "$state"
        projects+="${projects:+,}\"$folder\""
    done
    echo "{\"projects\": [$projects], \"scan\": [], \"sessions\": false}" >"$home/.pilloscope/config.json"
    env HOME="$home" XDG_RUNTIME_DIR="$work/run-$name-$count" dbus-run-session -- "$program" \
        >/dev/null 2>&1 &
    session=$!
    bench_pid=$session
    sleep 8
    local pid
    pid=$(pgrep -P "$session" -x pilloscope || true)
    [ -n "$pid" ] || { echo "$name: the program did not start"; kill "$session"; return; }
    local before after
    before=$(cpu_ticks "$pid")
    sleep "$seconds"
    after=$(cpu_ticks "$pid")
    awk -v n="$name" -v p="$count" -v d=$((after - before)) -v t="$tick" -v s="$seconds" \
        -v k="$(pss_kb "$pid")" \
        'BEGIN { printf "%-8s pills=%-3d cpu=%6.2f%% of a core  pss=%6.1f MB\n", n, p, 100 * d / (t * s), k / 1024 }'
    kill "$pid"
    wait "$session" 2>/dev/null || true
    bench_pid=""
}

echo "Pilloscope process tree, ${seconds}s per run, Xvfb 1920x1080 + xcompmgr"
for count in 1 5 20; do
    run still "$count" done error
    run mixed "$count" running blocked stalled done error
done
