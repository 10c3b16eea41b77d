#!/usr/bin/env bash
# Measures the running program's whole process tree (ours and WebKit's) on a private Xvfb
# display with a compositor: CPU while idle, CPU with one pill animating, and total PSS.
#   bash bench/hud_cost.sh [seconds per run, default 60]
# Each configuration is a WebKit compositing choice; PILLOSCOPE_WEBKIT_ACCELERATION picks the
# policy, other variables are WebKit's own.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
program=build/app/pilloscope
[ -x "$program" ] || { echo "build first: bash scripts/build.sh"; exit 1; }

source bench/desktop.sh

# run NAME PILLS [VAR=VALUE...]: one measurement with PILLS loop projects shown.
run() {
    local name=$1 pills=$2
    shift 2
    local home="$work/home-$name-$pills"
    mkdir -p "$home/.pilloscope" "$work/run-$name-$pills"
    chmod 700 "$work/run-$name-$pills"
    local projects="[]"
    if [ "$pills" -gt 0 ]; then
        mkdir -p "$home/demo/.loop"
        echo "[10:00:00] step 1 started" >"$home/demo/.loop/nohup.out"
        projects="[\"$home/demo\"]"
    fi
    echo "{\"projects\": $projects, \"scan\": [], \"sessions\": false}" >"$home/.pilloscope/config.json"
    env HOME="$home" XDG_RUNTIME_DIR="$work/run-$name-$pills" "$@" \
        dbus-run-session -- "$program" >/dev/null 2>&1 &
    local session=$!
    sleep 8 # start-up and the first refreshes settle
    bench_pid=$(pgrep -P "$session" -x pilloscope || true)
    [ -n "$bench_pid" ] || { echo "$name: the program did not start"; kill "$session"; return; }
    local before after
    before=$(cpu_ticks "$bench_pid")
    sleep "$seconds"
    after=$(cpu_ticks "$bench_pid")
    local pss
    pss=$(pss_kb "$bench_pid")
    local processes
    processes=$(tree "$bench_pid" | wc -w)
    awk -v n="$name" -v p="$pills" -v d=$((after - before)) -v t="$tick" -v s="$seconds" \
        -v k="$pss" -v c="$processes" \
        'BEGIN { printf "%-28s pills=%d  cpu=%6.2f%% of a core  pss=%6.1f MB  processes=%d\n",
                 n, p, 100 * d / (t * s), k / 1024, c }'
    kill "$bench_pid"
    wait "$session" 2>/dev/null || true
    bench_pid=""
}

echo "Pilloscope process tree, ${seconds}s per run, Xvfb 1920x1080 + xcompmgr"
for pills in 0 1; do
    run never "$pills" PILLOSCOPE_WEBKIT_ACCELERATION=never
    run always "$pills" PILLOSCOPE_WEBKIT_ACCELERATION=always
    run never+cpu-painting "$pills" PILLOSCOPE_WEBKIT_ACCELERATION=never \
        WEBKIT_SKIA_ENABLE_CPU_RENDERING=1
done
