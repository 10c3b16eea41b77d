#!/usr/bin/env bash
# The real program with the HUD page, on a private Xvfb display with a compositor.
#   live_cost.sh shot           screenshot (build/page-shots/live.png) of a loop and a live
#                               session over an ordinary window, then a click beside the pills
#                               that must reach that window
#   live_cost.sh cpu [SECONDS]  CPU of the whole process tree (ours and WebKit's) with 1, 5 and
#                               20 pills, all still (ended or unreadable loops) and mixed
#                               (running, blocked, stalled among them); COUNTS and KINDS narrow it
# Figures only; build first (bash scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
mode=${1:-shot}
seconds=${2:-20}
program=$PWD/build/app/pilloscope
[ -x "$program" ] || { echo "build first: bash scripts/build.sh"; exit 1; }
out=$PWD/build/page-shots
mkdir -p "$out"
work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

for n in $(seq 171 199); do [ -e "/tmp/.X11-unix/X$n" ] || { display=":$n"; break; }; done
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
export DISPLAY=$display
xcompmgr >/dev/null 2>&1 &
pids+=($!)

at() { date -d "-$1 min" +%H:%M:%S; }

# loop HOME NAME STATE: a loop project in the given state.
loop() {
    local dir=$1/work/$2 state=$3
    mkdir -p "$dir/.loop"
    printf -- '- [x] one\n- [x] two\n- [ ] three\n- [ ] four\n' >"$dir/PROGRESS.md"
    case $state in
    running)
        printf '[%s] ## Night loop started: until 23:59\n[%s] Step 1: starting\n[%s] Step 1: exit 0, 1 commits, status ok\n[%s] Step 2: starting\n' \
            "$(at 30)" "$(at 29)" "$(at 12)" "$(at 11)" >"$dir/.loop/nohup.out"
        echo "NEXT: wire the retry queue" >"$dir/.loop/summary.md" ;;
    blocked)
        printf '[%s] ## Night loop started: until 23:59\n[%s] Step 1: starting\n[%s] Step 1: exit 0, 1 commits, status BLOCKED: needs a key\n' \
            "$(at 40)" "$(at 39)" "$(at 20)" >"$dir/.loop/nohup.out"
        printf 'STATUS: blocked\nNEXT: billing\n' >"$dir/.loop/summary.md" ;;
    stalled)
        printf '[%s] ## Night loop started: until 23:59\n[%s] Step 1: starting\n' \
            "$(at 90)" "$(at 89)" >"$dir/.loop/nohup.out"
        touch -d '-80 min' "$dir/.loop/nohup.out" "$dir/PROGRESS.md" "$dir/.loop" "$dir" ;;
    done)
        printf '[%s] ## Night loop started: until 23:59\n[%s] Step 1: starting\n[%s] Step 1: exit 0, 1 commits, status ok\n[%s] Step 2: starting\n[%s] Step 2: exit 2, 0 commits, status failed tests\n[%s] ## Night loop finished\n' \
            "$(at 50)" "$(at 49)" "$(at 40)" "$(at 39)" "$(at 30)" "$(at 29)" >"$dir/.loop/nohup.out" ;;
    error)
        echo "nothing this program knows" >"$dir/.loop/nohup.out" ;;
    esac
    echo "$dir"
}

# start HOME PROJECTS SESSIONS: the program; prints its pid.
start() {
    local home=$1 projects=$2 sessions=$3
    mkdir -p "$home/.pilloscope" "$home/run"
    chmod 700 "$home/run"
    echo "{\"projects\": $projects, \"scan\": [], \"sessions\": $sessions}" >"$home/.pilloscope/config.json"
    env HOME="$home" XDG_RUNTIME_DIR="$home/run" PILLOSCOPE_TEST_LOG="$home/bridge.jsonl" \
        dbus-run-session -- "$program" >"$home/out.txt" 2>&1 &
    pids+=($!)
    local session=$!
    for _ in $(seq 1 100); do
        p=$(pgrep -P "$session" -x pilloscope || true)
        [ -n "$p" ] && { echo "$p"; return; }
        sleep 0.1
    done
    echo "no program" >&2
    exit 1
}

tree() {
    local list=("$1") i=0
    while [ $i -lt ${#list[@]} ]; do
        for c in $(cat /proc/"${list[$i]}"/task/*/children 2>/dev/null); do list+=("$c"); done
        i=$((i + 1))
    done
    echo "${list[@]}"
}
ticks() {
    local total=0
    for p in $(tree "$1"); do
        read -r -a f < <(sed 's/^.*) //' /proc/"$p"/stat 2>/dev/null || echo)
        [ ${#f[@]} -gt 12 ] && total=$((total + f[11] + f[12]))
    done
    echo "$total"
}

if [ "$mode" = shot ]; then
    home=$work/home
    project=$(loop "$home" lantern running)
    # A live session: a stand-in process with the assistant's record of it.
    cp /bin/sleep "$work/claude"
    (cd "$home/work/lantern" && exec "$work/claude" 600) &
    pids+=($!)
    spid=$!
    sleep 0.3
    start_ticks=$(sed 's/^.*) //' /proc/$spid/stat | awk '{print $20}')
    mkdir -p "$home/.claude/sessions"
    now=$(($(date +%s) * 1000))
    printf '{"pid":%d,"sessionId":"aaaa-1111","cwd":"%s","startedAt":%d,"procStart":"%s","kind":"interactive","entrypoint":"cli","name":"Pill test session","status":"busy","updatedAt":%d,"statusUpdatedAt":%d}\n' \
        "$spid" "$project" "$((now - 240000))" "$start_ticks" "$now" "$now" >"$home/.claude/sessions/$spid.json"
    # An ordinary window under the pills' column.
    xmessage -geometry 700x300+1200+380 -print -buttons "under the pills" "An ordinary window" >"$work/clicked.txt" &
    pids+=($!)
    prog=$(start "$home" "[\"$project\"]" true)
    sleep 9
    import -window root "$out/live.png"
    echo "statuses sent:"
    grep '"name":"loops"' "$home/bridge.jsonl" | tail -1 | head -c 600; echo
    echo "last set_hits:"
    grep '"set_hits"' "$home/bridge.jsonl" | tail -1
    # The xmessage button sits at the window's lower left; a click there is beside the pills.
    wid=$(xdotool search --name "xmessage" | head -1)
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    xdotool mousemove $((X + 40)) $((Y + HEIGHT - 20)) click 1
    sleep 1
    echo "xmessage got: $(cat "$work/clicked.txt")"
    import -window root "$out/live-after.png"
    exit 0
fi

states_mixed=(running blocked stalled done error running)
states_still=(done error done error done error)
echo "process tree CPU over ${seconds}s (our program + WebKit), Xvfb 1920x1080 + xcompmgr"
for count in ${COUNTS:-1 5 20}; do
    for kind in ${KINDS:-still mixed}; do
        home=$work/h-$kind-$count
        list=""
        for i in $(seq 0 $((count - 1))); do
            if [ $kind = still ]; then s=${states_still[$((i % 6))]}; else s=${states_mixed[$((i % 6))]}; fi
            d=$(loop "$home" "p$i" "$s")
            list="$list${list:+,}\"$d\""
        done
        prog=$(start "$home" "[$list]" false)
        sleep 10
        b=$(ticks "$prog")
        sleep "$seconds"
        a=$(ticks "$prog")
        shown=$(grep '"name":"loops"' "$home/bridge.jsonl" | tail -1 | grep -o '"state":"[a-z]*"' | sort | uniq -c | tr '\n' ' ')
        awk -v c="$count" -v k="$kind" -v d=$((a - b)) -v s="$seconds" -v t="$(getconf CLK_TCK)" -v st="$shown" \
            'BEGIN { printf "  %2d pills %-6s %6.1f%% of a core   [%s]\n", c, k, 100 * d / (t * s), st }'
        kill "$prog"
        sleep 1
    done
done
