#!/usr/bin/env bash
# The real program with the HUD page on a private Xvfb display with a compositor: a running
# loop and a live session over an ordinary window, a screenshot (build/page-shots/live.png) to
# look at, and a click beside the pills that must reach that window. Build first.
#   bash tests/pages/live_shot.sh
# The process tree's CPU with 1, 5 and 20 pills is bench/hud_pills.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."
program=$PWD/build/app/pilloscope
[ -x "$program" ] || { echo "build first: bash scripts/build.sh"; exit 1; }
out=$PWD/build/page-shots
mkdir -p "$out"

source bench/desktop.sh
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; bench_cleanup' EXIT

at() { date -d "-$1 min" +%H:%M:%S; }

home=$work/home
project=$home/work/lantern
mkdir -p "$project/.loop" "$home/.pilloscope" "$home/.claude/sessions" "$work/run"
chmod 700 "$work/run"
printf -- '- [x] one\n- [x] two\n- [ ] three\n- [ ] four\n' >"$project/PROGRESS.md"
printf '[%s] ## Night loop started: until 23:59\n[%s] Step 1: starting\n[%s] Step 1: exit 0, 1 commits, status ok\n[%s] Step 2: starting\n' \
    "$(at 30)" "$(at 29)" "$(at 12)" "$(at 11)" >"$project/.loop/nohup.out"
echo "NEXT: wire the retry queue" >"$project/.loop/summary.md"
echo "{\"projects\": [\"$project\"], \"scan\": [], \"sessions\": true}" >"$home/.pilloscope/config.json"

# A live session: a stand-in process named like the assistant, with the record it would write.
cp /bin/sleep "$work/claude"
(cd "$project" && exec "$work/claude" 600) &
pids+=($!)
session=$!
sleep 0.3
start=$(sed 's/^.*) //' /proc/$session/stat | awk '{print $20}')
now=$(($(date +%s) * 1000))
printf '{"pid":%d,"sessionId":"aaaa-1111","cwd":"%s","startedAt":%d,"procStart":"%s","kind":"interactive","entrypoint":"cli","name":"Pill test session","status":"busy","updatedAt":%d,"statusUpdatedAt":%d}\n' \
    "$session" "$project" "$((now - 240000))" "$start" "$now" "$now" >"$home/.claude/sessions/$session.json"

# An ordinary window under the right-hand column of pills; it prints its button when clicked.
xmessage -geometry 700x300+1200+380 -print -buttons "beside the pills" "An ordinary window" \
    >"$work/clicked.txt" 2>/dev/null &
pids+=($!)

env HOME="$home" XDG_RUNTIME_DIR="$work/run" PILLOSCOPE_TEST_LOG="$work/bridge.jsonl" \
    dbus-run-session -- "$program" >/dev/null 2>&1 &
pids+=($!)
sleep 9
import -window root "$out/live.png"
echo "states sent: $(grep '"name":"loops"' "$work/bridge.jsonl" | tail -1 | grep -o '"state":"[a-z]*"' | tr '\n' ' ')"
echo "last set_hits: $(grep '"set_hits"' "$work/bridge.jsonl" | tail -1 | grep -o '"rects":.*')"
window=$(xdotool search --name xmessage | head -1)
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove $((X + 40)) $((Y + HEIGHT - 20)) click 1
sleep 1
echo "the window under the HUD got: $(cat "$work/clicked.txt")"
