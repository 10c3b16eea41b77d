# Shared by the whole-system benchmarks: a private Xvfb display with a compositor, loop
# projects in a chosen state, and one measurement of the program beside a StatusNotifier tray
# host on its own session bus: the CPU of its process tree (ours and WebKit's), of the tray
# host, of the bus, of the X server and of the compositor, and the tree's PSS.
# Source it; it sets DISPLAY, `work` and `measure`.

work=$(mktemp -d)
bench_cleanup() {
    [ -n "${bench_pid:-}" ] && kill "$bench_pid" 2>/dev/null || true
    [ -n "${compositor_pid:-}" ] && kill "$compositor_pid" 2>/dev/null || true
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap bench_cleanup EXIT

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

# The process and every process below it.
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

# CPU ticks (user + system) of the given processes.
ticks_of() {
    local total=0
    for pid in "$@"; do
        # Fields after the command name: utime is the 12th, stime the 13th.
        read -r -a f < <(sed 's/^.*) //' /proc/"$pid"/stat 2>/dev/null || echo)
        [ ${#f[@]} -gt 12 ] && total=$((total + f[11] + f[12]))
    done
    echo "$total"
}

# named ROOT NAME: the first process below ROOT (or ROOT itself) whose command name is NAME.
named() {
    for pid in $(tree "$1"); do
        [ "$(cat /proc/"$pid"/comm 2>/dev/null)" = "$2" ] && { echo "$pid"; return; }
    done
    return 0
}

cpu_ticks() {
    # shellcheck disable=SC2046
    ticks_of $(tree "$1")
}

pss_kb() {
    local total=0
    for pid in $(tree "$1"); do
        kb=$(awk '/^Pss:/ {print $2}' /proc/"$pid"/smaps_rollup 2>/dev/null || echo 0)
        total=$((total + ${kb:-0}))
    done
    echo "$total"
}

# choose_programs [program...]: `programs` holds the given paths, or this tree's build; the
# script ends when one of them is missing.
choose_programs() {
    programs=("$@")
    [ ${#programs[@]} -gt 0 ] || programs=("$PWD/build/app/pilloscope")
    for program in "${programs[@]}"; do
        [ -x "$program" ] || { echo "no program at $program; build first: bash scripts/build.sh"; exit 1; }
    done
}

at() { date -d "-$1 min" +%H:%M:%S; }

# loop FOLDER STATE: a loop project whose log analyses to STATE (running, blocked, stalled,
# done or error).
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

# projects HOME COUNT STATE...: COUNT loop projects under HOME cycling through the states,
# and the configuration that watches them.
projects() {
    local home=$1 count=$2
    shift 2
    local states=("$@") list="" i
    mkdir -p "$home/.pilloscope"
    for i in $(seq 1 "$count"); do
        [ ${#states[@]} -gt 0 ] || break
        loop "$home/p$i" "${states[$(((i - 1) % ${#states[@]}))]}"
        list+="${list:+,}\"$home/p$i\""
    done
    echo "{\"projects\": [$list], \"scan\": [], \"sessions\": false}" >"$home/.pilloscope/config.json"
}

# heavy HOME: 20 loops that finished in error, each a git repository with an upstream and a
# 3 MB log, and 10 live idle sessions (real processes, recorded as the assistant does on Linux),
# with the hooks offer made already.
# The sessions' processes are in `session_pids`; stop them with `kill`.
heavy() {
    local home=$1 list="" i
    mkdir -p "$home/.pilloscope" "$home/.claude/sessions"
    local chunk
    chunk=$(printf 'the assistant explains what it changed in this file and why, at some length\n%.0s' $(seq 1 1000))
    for i in $(seq 1 20); do
        local p="$home/p$i"
        mkdir -p "$p/.loop"
        git init -q -b main "$p"
        git -C "$p" -c user.name=Bench -c user.email=bench@example.invalid commit -q --allow-empty -m start
        git clone -q --bare "$p" "$home/up$i.git"
        git -C "$p" remote add origin "$home/up$i.git"
        git -C "$p" fetch -q origin
        git -C "$p" branch -q --set-upstream-to=origin/main
        for _ in $(seq 1 39); do printf '%s\n' "$chunk"; done >"$p/.loop/nohup.out"
        list+="${list:+,}\"$p\""
    done
    session_pids=()
    for i in $(seq 1 10); do
        sleep 100000 &
        local pid=$!
        session_pids+=("$pid")
        local ticks
        ticks=$(sed 's/^.*) //' /proc/"$pid"/stat | cut -d' ' -f20)
        printf '{"pid":%d,"sessionId":"5e55%04d-0000-0000-0000-000000000000","cwd":"%s","startedAt":%d,"procStart":"%s","kind":"interactive","entrypoint":"cli","status":"idle","statusUpdatedAt":%d}\n' \
            "$pid" "$i" "$home/p$i" "$(date +%s%3N)" "$ticks" "$(date +%s%3N)" >"$home/.claude/sessions/$pid.json"
    done
    echo "{\"projects\": [$list], \"scan\": [], \"sessions\": true}" >"$home/.pilloscope/config.json"
    # The offer of the session hooks was made, as on every start but the first: until answered
    # it stays open in a window of its own, whose web process would be measured too.
    touch "$home/.pilloscope/hooks-offered"
}

# measure PROGRAM LABEL HOME SECONDS [VAR=VALUE...]: runs the program on this display with
# that HOME and a runtime folder of its own, beside a tray host (bench/tray_host_session.sh)
# on a session bus of their own, lets start-up settle (`settle_seconds`, 8 unless set), then
# prints one line of CPU over SECONDS (% of one core: our tree, split into our own process and
# WebKit's processes, the tray host, the bus daemon, the X server, the compositor, their sum),
# our tree's PSS and our own process's anonymous memory (RssAnon).
measure() {
    local program=$1 label=$2 home=$3 seconds=$4
    shift 4
    local runtime="$home/run"
    mkdir -p "$runtime"
    chmod 700 "$runtime"
    env HOME="$home" XDG_RUNTIME_DIR="$runtime" "$@" dbus-run-session -- \
        "$PWD/bench/tray_host_session.sh" "$program" >/dev/null 2>&1 &
    local session=$!
    sleep "${settle_seconds:-8}"
    bench_pid=$(named "$session" pilloscope)
    [ -n "$bench_pid" ] || { echo "$label: the program did not start"; kill "$session"; return; }
    local host bus
    # Command names are cut at 15 characters.
    host=$(named "$session" gtk-sni-tray-st)
    bus=$(named "$session" dbus-daemon)
    local ours own tray dbus x comp
    ours=$(cpu_ticks "$bench_pid")
    own=$(ticks_of "$bench_pid")
    tray=$(ticks_of $host)
    dbus=$(ticks_of $bus)
    x=$(ticks_of "$xvfb_pid")
    comp=$(ticks_of "$compositor_pid")
    sleep "$seconds"
    ours=$(($(cpu_ticks "$bench_pid") - ours))
    own=$(($(ticks_of "$bench_pid") - own))
    tray=$(($(ticks_of $host) - tray))
    dbus=$(($(ticks_of $bus) - dbus))
    x=$(($(ticks_of "$xvfb_pid") - x))
    comp=$(($(ticks_of "$compositor_pid") - comp))
    awk -v n="$label" -v o="$ours" -v w="$own" -v h="$tray" -v b="$dbus" -v x="$x" -v c="$comp" \
        -v t="$tick" -v s="$seconds" -v k="$(pss_kb "$bench_pid")" -v p="$(tree "$bench_pid" | wc -w)" \
        -v a="$(awk '/^RssAnon:/ {print $2}' /proc/"$bench_pid"/status 2>/dev/null || echo 0)" \
        -v l="$(cut -d' ' -f1 /proc/loadavg)" \
        'BEGIN { f = 100 / (t * s)
                 printf "%-30s ours=%5.2f%% (own %5.2f%%, WebKit %5.2f%%)  tray=%5.2f%%  bus=%5.2f%%  X=%5.2f%%  compositor=%5.2f%%  total=%6.2f%%  pss=%6.1f MB  anon=%5.1f MB  processes=%d  load=%s\n",
                 n, o * f, w * f, (o - w) * f, h * f, b * f, x * f, c * f, (o + h + b + x + c) * f, k / 1024, a / 1024, p, l }'
    kill "$bench_pid"
    wait "$session" 2>/dev/null || true
    bench_pid=""
}
