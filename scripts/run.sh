#!/usr/bin/env bash
# Builds Pilloscope and starts it on the current desktop.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build
scripts/build.sh
if [ ! -x build/app/pilloscope ]; then
    echo "The desktop program was not built (the build has PILLOSCOPE_BUILD_APP off)."
    exit 0
fi
exec build/app/pilloscope "$@"
