#!/usr/bin/env bash
# What the running program costs the whole system on a private Xvfb display with a
# compositor: CPU of our process tree (ours and WebKit's), the X server and the compositor,
# and our tree's PSS, with no pills, one still pill (a finished loop, whose tray icon
# ripples), one still pill under a still tray icon (a loop in error), one running pill, and 20
# loops finished in error (3 MB logs, real repositories) with 10 live idle sessions.
#   bash bench/hud_cost.sh [seconds per run, default 60] [program...]
# Several programs (e.g. an older build) are measured one after another on the same display.
# HUD_COST_ROWS picks rows by an extended regular expression on their names, e.g.
#   HUD_COST_ROWS='no pills|20 error' bash bench/hud_cost.sh 20
# PILLOSCOPE_WEBKIT_ACCELERATION=never|on_demand|always picks WebKit's compositing policy.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
source bench/desktop.sh
choose_programs "$@"

picked() {
    [[ -z "${HUD_COST_ROWS:-}" ]] || grep -Eq -- "$HUD_COST_ROWS" <<<"$1"
}

echo "Whole system, ${seconds}s per run, Xvfb 1920x1080 + xcompmgr; CPU in % of one core"
for program in "${programs[@]}"; do
    echo "$program"
    n=0
    for setup in "no pills:" "one still pill:done" "one still pill, still tray:error" \
        "one running pill:running"; do
        n=$((n + 1))
        picked "${setup%%:*}" || continue
        home="$work/home-$n-$RANDOM"
        # shellcheck disable=SC2086
        projects "$home" 1 ${setup#*:}
        # A finished loop's icon ripples back to back for its first 15 s or so; what stays
        # for the night is measured after that.
        settle_seconds=8
        [ "${setup#*:}" = done ] && settle_seconds=30
        measure "$program" "  ${setup%%:*}" "$home" "$seconds"
    done
    picked "20 error loops, 10 sessions" || continue
    home="$work/home-heavy-$RANDOM"
    heavy "$home"
    settle_seconds=8
    measure "$program" "  20 error loops, 10 sessions" "$home" "$seconds"
    kill "${session_pids[@]}" 2>/dev/null || true
done
