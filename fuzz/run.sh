#!/usr/bin/env bash
# Builds the fuzz targets with clang in build-fuzz/ and runs each in turn on
# a copy of its seed corpus (fuzz/corpus/TARGET/), each for its share of
# SECONDS (default 60) in all; findings land in build-fuzz/findings/TARGET/.
# Usage: fuzz/run.sh [SECONDS] [extra libFuzzer flags]. TARGETS (a list of
# names such as "line abbrev") runs only those.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
seconds="${1:-60}"
shift || true
jobs="${JOBS:-2}"
targets=(${TARGETS:-convert abbrev line location_list expression compressed})

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DVETRASC_FUZZ=ON -DVETRASC_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build-fuzz -j"$jobs" --target "${targets[@]/%/_fuzzer}"

# The whole program takes whole images (up to 256 KB); the parsers take one
# or a few sections, and a compressed section of 64 KB may expand to 64 MB.
max_len() {
  case "$1" in
    convert) echo 262144 ;;
    compressed) echo 65536 ;;
    *) echo 131072 ;;
  esac
}

share=$(( seconds / ${#targets[@]} ))
(( share > 0 )) || share=1
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}"
for target in "${targets[@]}"; do
  work="build-fuzz/corpus/$target"
  findings="build-fuzz/findings/$target"
  mkdir -p "$work" "$findings"
  cp -n "fuzz/corpus/$target"/* "$work"/ 2> /dev/null || true
  echo "== ${target}_fuzzer for ${share} s"
  "build-fuzz/${target}_fuzzer" "$work" "fuzz/corpus/$target" -max_total_time="$share" -timeout=10 \
    -rss_limit_mb=2048 -max_len="$(max_len "$target")" -artifact_prefix="$findings/" -print_final_stats=1 "$@"
done
