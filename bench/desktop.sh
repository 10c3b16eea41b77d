# Shared by the whole-tree benchmarks: a private Xvfb display with a compositor, and the CPU
# and PSS of a process with everything below it. Source it; it sets DISPLAY and `work`.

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
