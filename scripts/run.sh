#!/usr/bin/env bash
# Builds Pilloscope and starts it on the current desktop.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build
scripts/build.sh
if [ ! -x build/app/pilloscope ]; then
    echo "Built the monitoring library; the desktop program is not part of this build yet."
    exit 0
fi
exec build/app/pilloscope "$@"
