#!/usr/bin/env bash
# Configures, builds and runs the whole test suite, first in build/, then
# with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/, then
# the Windows leg (scripts/test-windows.sh: build-win/ under Wine).
# Exits non-zero as soon as a step fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/install-deps.sh
jobs="${JOBS:-2}"

run_suite() {
  local dir="$1"
  shift
  echo "== $dir: configure"
  cmake -S . -B "$dir" "$@"
  echo "== $dir: build"
  cmake --build "$dir" -j"$jobs"
  echo "== $dir: test"
  ctest --test-dir "$dir" -j"$jobs" --output-on-failure
}

run_suite build -DVETRASC_BUILD_TESTS=ON
run_suite build-asan -DVETRASC_BUILD_TESTS=ON -DVETRASC_SANITIZE=ON
JOBS="$jobs" scripts/test-windows.sh
echo "== all tests passed"
