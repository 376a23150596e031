#!/usr/bin/env bash
# The large real image leg: builds tests/fixtures/real/cache/large.elf (SQLite
# and Mbed TLS from their Debian source packages, linked with newlib, topped
# up with generated units) and cache/amalgamation.elf (SQLite as one unit;
# see tests/fixtures/real/large.sh) unless they are there already, and runs
# the real-image check on them with the native build in build/ (built here
# when missing), and the check that every type walk played back on them is
# the walk it stands for. .ci/run runs it last.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
jobs="${JOBS:-2}"

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
need=()
for tool in arm-none-eabi-gcc tclsh python3 llvm-dwarfdump; do
  command -v "$tool" > /dev/null 2>&1 || need+=("$tool")
done
[ -f /usr/lib/arm-none-eabi/newlib/libc.a ] || need+=(newlib)
# "apt-get source" needs source lines: made from the binary lines of the
# Debian archive the machine already uses.
if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    awk 'BEGIN { RS = ""; ORS = "\n\n" } NR == 1 { sub(/Types: deb/, "Types: deb-src"); print }' \
      /etc/apt/sources.list.d/debian.sources | $sudo tee /etc/apt/sources.list.d/vetrasc-src.sources > /dev/null
  elif [ -f /etc/apt/sources.list ]; then
    grep '^deb ' /etc/apt/sources.list | head -n 1 | sed 's/^deb /deb-src /' |
      $sudo tee /etc/apt/sources.list.d/vetrasc-src.list > /dev/null
  fi
  need+=(sources)
fi
if [ "${#need[@]}" -gt 0 ]; then
  $sudo apt-get update
  $sudo apt-get install --no-install-recommends -y gcc-arm-none-eabi libnewlib-arm-none-eabi tcl python3 llvm
fi

cache=tests/fixtures/real/cache
if [ ! -f $cache/large.elf ] || [ ! -f $cache/large.facts ] || [ ! -f $cache/amalgamation.elf ] ||
  [ ! -f $cache/amalgamation.facts ]; then
  echo "== large images: build"
  JOBS="$jobs" tests/fixtures/real/large.sh
fi
for image in large amalgamation; do
  if [ tests/fixtures/oracle.py -nt $cache/$image.facts ]; then
    # The oracle changed since the facts were written: write them again.
    echo "== $image: facts"
    python3 tests/fixtures/oracle.py $cache/$image.elf > $cache/$image.facts.new
    mv $cache/$image.facts.new $cache/$image.facts
  fi
done
if [ ! -x build/tests/test_dwarf ]; then
  cmake -S . -B build -DVETRASC_BUILD_TESTS=ON
  cmake --build build -j"$jobs" --target vetrasc test_dwarf
fi
echo "== large images: check"
build/tests/test_dwarf --gtest_filter='RealImageTest.LargeLibraryImage:RealImageTest.OneUnitOfTheSqliteAmalgamation:TypeWalkCacheTest.LargeLibraryImage:TypeWalkCacheTest.OneUnitOfTheSqliteAmalgamation'
