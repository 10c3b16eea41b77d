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

work=$(mktemp -d)
cleanup() {
    [ -n "${program_pid:-}" ] && kill "$program_pid" 2>/dev/null || true
    [ -n "${compositor_pid:-}" ] && kill "$compositor_pid" 2>/dev/null || true
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

for n in $(seq 160 200); do
    [ -e "/tmp/.X11-unix/X$n" ] || { display=":$n"; break; }
done
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
export DISPLAY=$display
xcompmgr >/dev/null 2>&1 &
compositor_pid=$!

tick=$(getconf CLK_TCK)

# The program and every process below it.
tree() {
    local pids=("$1") i=0
    while [ $i -lt ${#pids[@]} ]; do
        for child in $(cat /proc/"${pids[$i]}"/task/*/children 2>/dev/null); do
            pids+=("$child")
        done
        i=$((i + 1))
    done
    echo "${pids[@]}"
}

cpu_ticks() {
    local total=0
    for pid in $(tree "$1"); do
        # Fields after the command name: utime is the 12th, stime the 13th.
        read -r -a f < <(sed 's/^.*) //' /proc/"$pid"/stat 2>/dev/null || echo)
        [ ${#f[@]} -gt 12 ] && total=$((total + f[11] + f[12]))
    done
    echo "$total"
}

pss_kb() {
    local total=0
    for pid in $(tree "$1"); do
        kb=$(awk '/^Pss:/ {print $2}' /proc/"$pid"/smaps_rollup 2>/dev/null || echo 0)
        total=$((total + ${kb:-0}))
    done
    echo "$total"
}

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
    program_pid=$(pgrep -P "$session" -x pilloscope || true)
    [ -n "$program_pid" ] || { echo "$name: the program did not start"; kill "$session"; return; }
    local before after
    before=$(cpu_ticks "$program_pid")
    sleep "$seconds"
    after=$(cpu_ticks "$program_pid")
    local pss
    pss=$(pss_kb "$program_pid")
    local processes
    processes=$(tree "$program_pid" | wc -w)
    awk -v n="$name" -v p="$pills" -v d=$((after - before)) -v t="$tick" -v s="$seconds" \
        -v k="$pss" -v c="$processes" \
        'BEGIN { printf "%-28s pills=%d  cpu=%6.2f%% of a core  pss=%6.1f MB  processes=%d\n",
                 n, p, 100 * d / (t * s), k / 1024, c }'
    kill "$program_pid"
    wait "$session" 2>/dev/null || true
    program_pid=""
}

echo "Pilloscope process tree, ${seconds}s per run, Xvfb 1920x1080 + xcompmgr"
for pills in 0 1; do
    run never "$pills" PILLOSCOPE_WEBKIT_ACCELERATION=never
    run always "$pills" PILLOSCOPE_WEBKIT_ACCELERATION=always
    run never+cpu-painting "$pills" PILLOSCOPE_WEBKIT_ACCELERATION=never \
        WEBKIT_SKIA_ENABLE_CPU_RENDERING=1
done
