#!/usr/bin/env bash
# Run inside a private D-Bus session by bench/desktop.sh: starts a StatusNotifier tray host
# with its watcher (as a user's panel would be), waits until the host has registered with the
# watcher (an item that comes earlier is not always shown), then runs the program. Without the
# host installed the program runs alone.
#   tray_host_session.sh PROGRAM
set -uo pipefail
program=$1
if command -v gtk-sni-tray-standalone >/dev/null; then
    gtk-sni-tray-standalone --watcher --log-level ERROR >/dev/null 2>&1 &
    for _ in $(seq 1 100); do
        gdbus call --session --dest org.kde.StatusNotifierWatcher \
            --object-path /StatusNotifierWatcher --method org.freedesktop.DBus.Properties.Get \
            org.kde.StatusNotifierWatcher IsStatusNotifierHostRegistered 2>/dev/null |
            grep -q true && break
        sleep 0.1
    done
fi
"$program" &
wait "$!"
