#!/usr/bin/env bash
# The units walked side by side under ThreadSanitizer: the converter built
# in build-tsan/ with -fsanitize=thread converts every fixture and example
# image with four walks at a time, under no switch, -g and -z, and the run
# fails on any report of a data race (or any other report of the
# sanitizer). .ci/run runs it after the sanitizer leg. JOBS=n for the
# number of jobs (default 2).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/install-deps.sh native
jobs="${JOBS:-2}"

echo "== build-tsan: configure"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVETRASC_BUILD_TESTS=OFF -DVETRASC_LAYER_CHECK=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread"
echo "== build-tsan: build"
cmake --build build-tsan -j"$jobs" --target vetrasc
echo "== build-tsan: convert"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TSAN_OPTIONS="halt_on_error=1 exitcode=66"
count=0
while IFS= read -r image; do
  for switches in "" "-g" "-z"; do
    status=0
    # shellcheck disable=SC2086
    VETRASC_THREADS=4 build-tsan/vetrasc "$image" $switches -o "$work/out" > "$work/console" 2>&1 || status=$?
    if [ "$status" -eq 66 ] || grep -q "ThreadSanitizer" "$work/console"; then
      echo "ThreadSanitizer report on $image ($switches):" >&2
      cat "$work/console" >&2
      exit 1
    fi
    count=$((count + 1))
  done
done < <(find tests/fixtures examples -name '*.elf' | sort)
echo "== $count conversions without a report"
