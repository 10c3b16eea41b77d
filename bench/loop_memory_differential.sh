#!/usr/bin/env bash
# The differential test of the loop memory over many more sequences than the suite runs: each
# seed is one sequence of file operations (and, with --git, git operations too) over three loops,
# the long-lived reading compared with a fresh one after every step.
#   bash bench/loop_memory_differential.sh [--git] [FIRST [COUNT]]   (default 100000 4000)
set -euo pipefail
cd "$(dirname "$0")/.."
test=FileSequencesAgreeWithAFreshReading
if [[ "${1:-}" == "--git" ]]; then
    test=GitSequencesAgreeWithAFreshReading
    shift
fi
first=${1:-100000}
count=${2:-4000}
binary=build/core/core_tests
[[ -x "$binary" ]] || bash scripts/build.sh
failed=0
for ((seed = first; seed < first + count; seed++)); do
    if ! TZ=UTC PILLOSCOPE_TEST_SEED=$seed "$binary" --gtest_brief=1 \
        --gtest_filter="Shards/LoopMemoryDifferential.$test/0" >/tmp/loop-memory-seed.$$ 2>&1; then
        grep -E "seed|long-lived|fresh:" /tmp/loop-memory-seed.$$ || cat /tmp/loop-memory-seed.$$
        failed=$((failed + 1))
    fi
done
rm -f /tmp/loop-memory-seed.$$
echo "$count sequences from seed $first: $failed diverged"
[[ $failed -eq 0 ]]
