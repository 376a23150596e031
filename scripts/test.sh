#!/usr/bin/env bash
# The test command, for every commit: configures build/, builds the converter,
# the stand-in host and the test programs with two jobs (JOBS=n to change)
# and runs the whole suite natively with CTest: the real-image checks and a
# quick subset of the damaged-image sweep included. About 10 minutes on a
# quiet 2-core machine from a fresh clone. Exits non-zero on the first
# failure.
#
# The heavier legs run in .ci/run: scripts/test-sanitizers.sh (the suite
# under ASan/UBSan with the full damaged-image sweep), scripts/test-windows.sh
# (the suite under Wine) and the fuzzer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/install-deps.sh native
jobs="${JOBS:-2}"

echo "== build: configure"
cmake -S . -B build -DVETRASC_BUILD_TESTS=ON
echo "== build: build"
cmake --build build -j"$jobs"
echo "== build: test"
ctest --test-dir build -j"$jobs" --output-on-failure
echo "== all tests passed"
