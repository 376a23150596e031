#!/usr/bin/env bash
# The whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-asan/, with the full damaged-image sweep (test_fault_sweep: every
# fixture image cut and damaged at every structure boundary and at spread
# points). Slow; .ci/run runs it after the test command. JOBS=n for the
# number of jobs (default 2).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/install-deps.sh native
jobs="${JOBS:-2}"

echo "== build-asan: configure"
cmake -S . -B build-asan -DVETRASC_BUILD_TESTS=ON -DVETRASC_SANITIZE=ON -DVETRASC_FULL_FAULT_SWEEP=ON
echo "== build-asan: build"
cmake --build build-asan -j"$jobs"
echo "== build-asan: test"
ctest --test-dir build-asan -j"$jobs" --output-on-failure
echo "== sanitizer tests passed"
