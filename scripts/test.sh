#!/usr/bin/env bash
# Builds everything and runs every test: the unit tests, the page tests in Chromium and
# the whole-program tests, on a private X display with a compositor and a D-Bus session. A run
# without arguments (the whole suite, as CI runs it) also checks the formatting first and ends
# with the core's and the shell's unit tests under the sanitizers; arguments go to ctest only.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
whole=$([ $# -eq 0 ] && echo yes || echo no)
if [ "$whole" = yes ]; then
    scripts/format_check.sh
fi
scripts/build.sh
if [ "$whole" = yes ]; then
    # Every fuzz target for a few seconds from its seeds, so that a regression crashes here.
    tests/fuzz/run.sh --seconds 5
fi

# A private display: the tests never touch the user's desktop.
display=""
for n in $(seq 90 140); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
        display=":$n"
        break
    fi
done
[ -n "$display" ] || { echo "no free X display number"; exit 1; }
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
for _ in $(seq 1 50); do
    [ -e "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.1
done
export DISPLAY="$display"
xcompmgr >/dev/null 2>&1 &
compositor_pid=$!
trap 'kill $compositor_pid $xvfb_pid 2>/dev/null || true' EXIT

dbus-run-session -- ctest --test-dir build --output-on-failure --parallel "$(nproc)" "$@"
if [ "$whole" = yes ]; then
    scripts/sanitize.sh
fi
