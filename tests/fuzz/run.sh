#!/usr/bin/env bash
# Builds the libFuzzer targets in build-fuzz/ with clang-19 and runs each for a fixed time,
# starting from its seed corpus in tests/fuzz/corpus/<target>/ (copied, so that what a run
# finds stays in build-fuzz/ and the committed seeds stay small). A crash, a hang or running
# out of memory leaves its input in build-fuzz/fuzz/findings/<target>/ and fails the script.
#   tests/fuzz/run.sh [--seconds N] [--parallel N] [TARGET...]   (default: all, 5 s, 4 at once)
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=5
parallel=4
targets=()
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds="$2"; shift 2 ;;
        --parallel) parallel="$2"; shift 2 ;;
        -h|--help) sed -n '2,6p' "$0"; exit 0 ;;
        *) targets+=("${1%_fuzzer}_fuzzer"); shift ;;
    esac
done

build=build-fuzz
if [ ! -f "$build/CMakeCache.txt" ]; then
    # Light optimisation and line tables only: the sanitizers make every file slow to build.
    CC=clang-19 CXX=clang++-19 cmake -S . -B "$build" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
        -DPILLOSCOPE_FUZZ=ON -DPILLOSCOPE_BUILD_TESTS=OFF -DPILLOSCOPE_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target fuzzers --parallel "$(nproc)"

if [ ${#targets[@]} -eq 0 ]; then
    for f in tests/fuzz/*_fuzzer.cpp; do
        targets+=("$(basename "$f" .cpp)")
    done
fi

out="$build/fuzz"
run_one() {
    local target="$1" name="${1%_fuzzer}"
    local corpus="$out/corpus/$name" findings="$out/findings/$name" log="$out/logs/$name.log"
    local scratch="$out/tmp/$name"
    rm -rf "$scratch"
    mkdir -p "$corpus" "$findings" "$scratch" "$(dirname "$log")"
    if [ -d "tests/fuzz/corpus/$name" ]; then
        cp -r "tests/fuzz/corpus/$name/." "$corpus/"
    fi
    local dict=json
    case "$name" in log_line | nohup | log_resume | summary | progress | loop_analysis) dict=loop ;; esac
    # Long inputs are allowed so that long lines can be reached; a second per input is far
    # beyond any reader's budget, so ten count as a hang. A small stack makes unbounded
    # recursion fail at a depth the targets can build cheaply.
    ulimit -s 1024
    if TMPDIR="$scratch" "$out/$target" "$corpus" -dict="tests/fuzz/dictionaries/$dict.dict" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -max_len=262144 -print_final_stats=1 \
        -artifact_prefix="$findings/" >"$log" 2>&1; then
        echo "$name: $(grep -E '^#[0-9]+\s+DONE' "$log" | tail -1)"
    else
        echo "$name: FAILED, see $log and $findings/"
        grep -E 'ERROR|SUMMARY|violated|Test unit written' "$log" | head -5 | sed 's/^/    /'
        return 1
    fi
}

failed=0
running=0
pids=()
for target in "${targets[@]}"; do
    [ -x "$out/$target" ] || { echo "no fuzz target $target"; failed=1; continue; }
    run_one "$target" &
    pids+=($!)
    running=$((running + 1))
    if [ "$running" -ge "$parallel" ]; then
        wait -n || failed=1
        running=$((running - 1))
    fi
done
while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
done
exit "$failed"
