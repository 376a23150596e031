#!/usr/bin/env bash
# Builds the fuzz target with clang in build-fuzz/ and runs it for SECONDS
# (default 60) on a copy of the seed corpus; findings land in
# build-fuzz/findings/. Usage: fuzz/run.sh [SECONDS] [extra libFuzzer flags]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
seconds="${1:-60}"
shift || true
jobs="${JOBS:-2}"

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DVETRASC_FUZZ=ON -DVETRASC_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build-fuzz -j"$jobs" --target convert_fuzzer

work="build-fuzz/corpus"
mkdir -p "$work" build-fuzz/findings
cp -n fuzz/corpus/* "$work"/ 2> /dev/null || true
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}"
build-fuzz/convert_fuzzer "$work" fuzz/corpus -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=262144 -artifact_prefix=build-fuzz/findings/ -print_final_stats=1 "$@"
