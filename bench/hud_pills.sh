#!/usr/bin/env bash
# Whole system (our process tree, the X server, the compositor) with 1, 5 and 20 real loop
# pills on a private Xvfb display with a compositor: CPU when every pill is still (done and
# error: no endless motion) and when the pills are in mixed states (running, blocked and
# stalled pills animate), and our tree's PSS.
#   bash bench/hud_pills.sh [seconds per run, default 30] [program...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
source bench/desktop.sh
choose_programs "$@"

echo "Whole system, ${seconds}s per run, Xvfb 1920x1080 + xcompmgr; CPU in % of one core"
for program in "${programs[@]}"; do
    echo "$program"
    for count in 1 5 20; do
        home="$work/still-$count-$RANDOM"
        projects "$home" "$count" done error
        measure "$program" "  still pills=$count" "$home" "$seconds"
        home="$work/mixed-$count-$RANDOM"
        projects "$home" "$count" running blocked stalled done error
        measure "$program" "  mixed pills=$count" "$home" "$seconds"
    done
done
