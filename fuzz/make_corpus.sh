#!/usr/bin/env bash
# Rebuilds the seed corpora of the fuzz targets, one folder each under
# fuzz/corpus/: the whole-program target gets fixture images, the parser
# targets the sections of fixture images (cut out with llvm-objcopy) behind
# their switch bytes, and a few crafted location expressions. The input
# layout of each target is described at the top of its source.
set -euo pipefail
cd "$(dirname "$0")/.."
rm -rf fuzz/corpus && mkdir -p fuzz/corpus/{convert,abbrev,line,location_list,expression,compressed}
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

hex() { printf "\\x$1"; }
# The bytes of section NAME of IMAGE (nothing when it has none).
section() {
  rm -f "$scratch/s"
  llvm-objcopy --dump-section "$2=$scratch/s" "$1" "$scratch/o" 2> /dev/null || true
  [ -f "$scratch/s" ] && cat "$scratch/s"
  return 0
}
# A sized piece: two length bytes (little-endian), then the bytes of FILE
# (at most 65535 of them).
piece() {
  local size
  size=$(stat -c %s "$1")
  if [ "$size" -gt 65535 ]; then head -c 65535 "$1" > "$1.cut" && mv "$1.cut" "$1" && size=65535; fi
  hex "$(printf %02x $((size & 255)))"
  hex "$(printf %02x $((size >> 8)))"
  cat "$1"
}
cut_section() { section "$1" "$2" > "$scratch/$3"; }
u8() { od -An -tu1 -j"$2" -N1 "$1" | tr -d ' '; }
big_endian() { [ "$(u8 "$1" 5)" = 2 ]; }
be_bit() { if big_endian "$1"; then echo 1; else echo 0; fi; }

# The whole program: each fixture image behind one switch selector byte
# (bit 0 -d, 1 -a, 2 -l, 3 -x, 4 -z, 5 -g, 6 -i, 7 -2 -r -f -m -p).
seed() {  # seed NAME SELECTOR IMAGE
  { hex "$2"; cat "$3"; } > "fuzz/corpus/convert/$1"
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

# Abbreviation tables with the entries of the image's first unit (at most
# 8 KB of them). Switches: byte order, value texts, the unit's version.
abbrev_seed() {  # abbrev_seed NAME IMAGE
  cut_section "$2" .debug_abbrev abbrev
  cut_section "$2" .debug_str str
  cut_section "$2" .debug_info info
  local version header switches
  version=$(u8 "$scratch/info" 4)
  if big_endian "$2"; then version=$(u8 "$scratch/info" 5); fi
  header=11
  if [ "$version" = 5 ]; then header=12; fi
  switches=$(( $(be_bit "$2") | 4 | ((version - 2) << 5) ))
  { hex "$(printf %02x $switches)"; piece "$scratch/abbrev"; piece "$scratch/str"
    dd if="$scratch/info" iflag=skip_bytes,count_bytes skip=$header count=8192 status=none; } > "fuzz/corpus/abbrev/$1"
}
abbrev_seed clang-d2 tests/fixtures/walk/clang-arm/prog-dwarf2.elf
abbrev_seed clang-d4 tests/fixtures/twins/clang-d4.elf
abbrev_seed clang-d5 tests/fixtures/twins/clang-d5.elf
abbrev_seed gcc-d5 tests/fixtures/twins/gcc-d5.elf
abbrev_seed gcc-be-d4 tests/fixtures/twins/gcc-be-d4.elf
abbrev_seed gcc-libc-d5 tests/fixtures/twins/gcc-libc-d5.elf
abbrev_seed real-sh4le-d2 tests/fixtures/real/gcc-sh4le-d2-O0.elf
abbrev_seed real-cm3-d3 tests/fixtures/real/gcc-cm3-d3-Os.elf

# Line tables of every version and both byte orders; the trace or "-f" on
# some of them.
line_seed() {  # line_seed NAME SWITCHES IMAGE
  cut_section "$3" .debug_line_str line_str
  cut_section "$3" .debug_str str
  cut_section "$3" .debug_line line
  local switches=$(( 0x$2 | $(be_bit "$3") ))
  { hex "$(printf %02x $switches)"; piece "$scratch/line_str"; piece "$scratch/str"
    head -c 65536 "$scratch/line"; } > "fuzz/corpus/line/$1"
}
line_seed clang-d2 00 tests/fixtures/walk/clang-arm/prog-dwarf2.elf
line_seed clang-d4-trace 02 tests/fixtures/twins/clang-d4.elf
line_seed clang-d5 04 tests/fixtures/twins/clang-d5.elf
line_seed gcc-d5-gaslines 00 tests/fixtures/twins/gcc-d5-gaslines.elf
line_seed gcc-libc-d5 08 tests/fixtures/twins/gcc-libc-d5.elf
line_seed gcc-be-d5 10 tests/fixtures/twins/gcc-be-d5.elf
line_seed real-sh4be-d4 02 tests/fixtures/real/gcc-sh4be-d4-O2.elf
line_seed real-cm3-d3 20 tests/fixtures/real/gcc-cm3-d3-Os.elf

# Location lists: ".debug_loc" of DWARF 2 to 4, ".debug_loclists" (with
# ".debug_addr") of DWARF 5; the second switch byte picks the processor
# (0 ARM, 1 SuperH).
list_seed() {  # list_seed NAME SWITCHES PROCESSOR IMAGE
  local name=.debug_loc
  if (( 0x$2 & 4 )); then name=.debug_loclists; fi
  cut_section "$4" .debug_addr addr
  cut_section "$4" $name lists
  [ -s "$scratch/lists" ] || { echo "no $name in $4" >&2; exit 1; }
  local switches=$(( 0x$2 | $(be_bit "$4") ))
  { hex "$(printf %02x $switches)"; hex "$3"; piece "$scratch/addr"; cat "$scratch/lists"; } \
    > "fuzz/corpus/location_list/$1"
}
list_seed clang-d4 00 00 tests/fixtures/twins/clang-d4.elf
list_seed gcc-be-d4-trace 02 00 tests/fixtures/twins/gcc-be-d4.elf
list_seed clang-d5-trace 06 00 tests/fixtures/twins/clang-d5.elf
list_seed gcc-d5 04 00 tests/fixtures/twins/gcc-d5.elf
list_seed gcc-libc-d5 04 00 tests/fixtures/twins/gcc-libc-d5.elf
list_seed real-sh4be-d4-trace 02 01 tests/fixtures/real/gcc-sh4be-d4-O2.elf
list_seed real-cm3-d3-abs 20 00 tests/fixtures/real/gcc-cm3-d3-Os.elf

# Location expressions: the operations producers write for variables and
# frame bases, traced, for ARM and SuperH.
expression_seed() {  # expression_seed NAME SWITCHES PROCESSOR BYTES...
  local name=$1 switches=$2 processor=$3
  shift 3
  { hex "$switches"; hex "$processor"; for b in "$@"; do hex "$b"; done; } > "fuzz/corpus/expression/$name"
}
expression_seed addr 02 00 03 00 10 00 20
expression_seed fbreg-piece 02 00 91 7c 93 04 91 78 93 04
expression_seed breg-regx 02 01 7d 08 90 50 92 0d 10 9f
expression_seed values 02 00 08 ff 0a 34 12 0c 78 56 34 12 10 80 01 11 7f 23 04 22
expression_seed implicit 02 00 9e 04 01 02 03 04 9f a0 00 00 00 00 00
expression_seed typed 02 01 a3 02 50 9f a4 01 04 00 00 80 3f a5 51 01 a8 01
expression_seed indexed 02 00 a1 00 a2 01 fb 02 f0 f1 00 00 00 00
expression_seed address2 06 02 03 00 10 94 02 95 04 98 00 00 99 00 00 00 00

# Compressed sections: SHF_COMPRESSED with zlib and zstd, ".zdebug_".
compressed_seed() {  # compressed_seed NAME SWITCHES IMAGE SECTION
  cut_section "$3" "$4" stored
  [ -s "$scratch/stored" ] || { echo "no $4 in $3" >&2; exit 1; }
  { hex "$2"; cat "$scratch/stored"; } > "fuzz/corpus/compressed/$1"
}
compressed_seed zlib-info 00 tests/fixtures/twins/gcc-d5-types-zlib.elf .debug_info
compressed_seed zlib-line 00 tests/fixtures/twins/clang-d5-gz.elf .debug_line
compressed_seed zstd-info 00 tests/fixtures/twins/gcc-d5-zstd.elf .debug_info
compressed_seed zdebug-info 01 tests/fixtures/twins/gcc-d4-zdebug.elf .zdebug_info
compressed_seed zdebug-abbrev 01 tests/fixtures/twins/gcc-d4-zdebug.elf .zdebug_abbrev
