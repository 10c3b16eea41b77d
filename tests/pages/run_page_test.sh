#!/bin/sh
# Runs one page test file. What it needs is looked for now, not when the build was configured,
# so a browser installed since then is used; one still missing makes the test report itself
# skipped (exit 77), which ctest lists by name rather than leaving the test out.
#   run_page_test.sh FILE.test.mjs
if ! command -v node >/dev/null 2>&1; then
    echo "skipped: node is not installed (scripts/deps.sh test installs it)"
    exit 77
fi
if [ ! -x /usr/bin/chromium ]; then
    echo "skipped: /usr/bin/chromium is not installed (scripts/deps.sh test installs it)"
    exit 77
fi
exec node --test --test-concurrency=1 "$1"
