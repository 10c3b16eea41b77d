#!/usr/bin/env bash
# Builds the core's, the platform layer's and the shell's unit tests with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-sanitize/ and runs them, each split into one shard per
# core. Any report fails.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build-sanitize/CMakeCache.txt ]; then
    cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DPILLOSCOPE_SANITIZE=ON -DPILLOSCOPE_BUILD_BENCH=OFF >/dev/null
fi
cmake --build build-sanitize --parallel "$(nproc)" --target core_tests platform_tests app_tests

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TZ=UTC
shards=$(nproc)
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

failed=0
for binary in build-sanitize/core/core_tests build-sanitize/app/platform/platform_tests \
    build-sanitize/app/tests/app_tests; do
    name=$(basename "$binary")
    pids=()
    for i in $(seq 0 $((shards - 1))); do
        GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i "$binary" --gtest_brief=1 \
            >"$logs/$name.$i" 2>&1 &
        pids+=($!)
    done
    for i in "${!pids[@]}"; do
        if ! wait "${pids[$i]}"; then
            echo "== $name, shard $i of $shards, failed under the sanitizers:"
            cat "$logs/$name.$i"
            failed=1
        fi
    done
done
[ "$failed" -eq 0 ] && echo "Sanitizer run: core_tests, platform_tests and app_tests passed."
exit "$failed"
