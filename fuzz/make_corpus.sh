#!/usr/bin/env bash
# Rebuilds the seed corpus: each fixture image behind one switch selector
# byte (bit 0 -d, 1 -a, 2 -l, 3 -x, 4 -z, 5 -g, 6 -i, 7 -2 -r -f -m -p).
set -euo pipefail
cd "$(dirname "$0")/.."
rm -rf fuzz/corpus && mkdir -p fuzz/corpus
seed() {  # seed NAME SELECTOR IMAGE
  { printf "\\x$2"; cat "$3"; } > "fuzz/corpus/$1"
}
seed blinky-plain 00 examples/blinky/blinky.elf
seed blinky-trace 01 examples/blinky/blinky.elf
seed blinky-all 83 examples/blinky/blinky.elf
seed demo-le-srec 02 tests/fixtures/elf/armdemo/demo-le.elf
seed demo-be-static 23 tests/fixtures/elf/armdemo/demo-be.elf
seed prog-dwarf2 00 tests/fixtures/walk/clang-arm/prog-dwarf2.elf
seed prog-dwarf3-trace 01 tests/fixtures/walk/clang-arm/prog-dwarf3.elf
seed prog-dwarf4-inline 58 tests/fixtures/walk/clang-arm/prog-dwarf4.elf
seed twin-gcc-d5-types-zlib 00 tests/fixtures/twins/gcc-d5-types-zlib.elf
seed twin-gcc-d4-types-trace 01 tests/fixtures/twins/gcc-d4-types.elf
seed twin-gcc-d4-zdebug 00 tests/fixtures/twins/gcc-d4-zdebug.elf
seed twin-clang-d5-gz-trace 01 tests/fixtures/twins/clang-d5-gz.elf
seed twin-gcc-libc-d5-gaslines 00 tests/fixtures/twins/gcc-libc-d5-gaslines.elf
# Real firmware of the corpus (tests/fixtures/real): small enough for the
# fuzzer's 256 KB input limit.
seed real-cm3-d4-cpp 00 tests/fixtures/real/gcc-cm3-d4-O0.elf
seed real-cm0-d4-os-static 20 tests/fixtures/real/gcc-cm0-d4-Os.elf
seed real-cm3-d3-os 00 tests/fixtures/real/gcc-cm3-d3-Os.elf
seed real-cm3be-d3-trace 01 tests/fixtures/real/gcc-cm3be-d3-O2.elf
seed real-sh4be-d4-all 83 tests/fixtures/real/gcc-sh4be-d4-O2.elf
seed real-sh4le-d2 00 tests/fixtures/real/gcc-sh4le-d2-O0.elf
