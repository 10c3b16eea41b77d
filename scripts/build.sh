#!/usr/bin/env bash
# Configures and builds everything into build/. The configure step runs every time (it takes
# a few seconds and rebuilds nothing that has not changed), so that programs and packages
# installed since the last build, Chromium or node by scripts/deps.sh test among them, are
# found. Options given to an earlier configure stay in build/CMakeCache.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build/CMakeCache.txt ]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
else
    cmake -S . -B build >/dev/null
fi
cmake --build build --parallel "$(nproc)"
