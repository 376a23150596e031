#!/bin/sh
# The benchmark: builds the benchmark images (cached in bench/out/), then
# times the converter against tools that read the same data, on the same
# files in the same run.
#
# usage: bench/run.sh [VETRASC]      (default: build/vetrasc)
#   RUNS=n        runs per measurement (default 5; the median is shown)
#   SET="a b"     image sets, one or more of:
#                 classic  the synthetic programs of bench/generate.py
#                          (about 1, 5 and 25 MB of ".debug_info"; default)
#                 rich     the same with a rich type graph (generate.py
#                          --shape rich), built by arm-none-eabi-gcc: about
#                          5, 20 and 40 MB of image
#                 xml      libxml2 and libxslt with newlib as Cortex-M3
#                          firmware (bench/build-xml.sh; about 5.7 MB)
#   UNITS="a b c" program sizes in units (default "160 800 4000" for
#                 classic, "100 400 800" for rich)
#   DWARF=v       DWARF version of the images (default 4)
#   COMPILER=c    clang or gcc (arm-none-eabi-gcc), or both: "clang gcc"
#                 (default clang for classic, gcc for rich)
#   RICH="..."    more options of generate.py for the rich set (such as
#                 "--types 120 --link-depth 3"); the images are then named
#                 after a checksum of them
#   FLOOR=0       leave out the floor (by default bench/build-floor.sh
#                 builds the floor writer and every turn times it too)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tool=${1:-$here/../build/vetrasc}
RUNS=${RUNS:-5}
SET=${SET:-classic}
DWARF=${DWARF:-4}
SEED=${SEED:-1}
RICH=${RICH:-}
images=""
for set in $SET; do
  case $set in
    classic)
      for compiler in ${COMPILER:-clang}; do
        for n in ${UNITS:-160 800 4000}; do
          image="$here/out/bench-$compiler-$n-d$DWARF.elf"
          [ -f "$image" ] || COMPILER=$compiler "$here/build.sh" "$n" "$SEED" "$DWARF" "$image"
          images="$images $image"
        done
      done
      ;;
    rich)
      name=rich
      [ -z "$RICH" ] || name=rich_$(printf '%s' "$RICH" | cksum | cut -d ' ' -f 1)
      for compiler in ${COMPILER:-gcc}; do
        for n in ${UNITS:-100 400 800}; do
          image="$here/out/bench-$name-$compiler-$n-d$DWARF.elf"
          [ -f "$image" ] ||
            COMPILER=$compiler GENERATE="--shape rich $RICH" "$here/build.sh" "$n" "$SEED" "$DWARF" "$image"
          images="$images $image"
        done
      done
      ;;
    xml)
      image="$here/out/xml-firmware-d$DWARF.elf"
      [ -f "$image" ] || DWARF=$DWARF "$here/build-xml.sh" "$image"
      images="$images $image"
      ;;
    *)
      echo "$0: SET takes classic, rich and xml" >&2
      exit 2
      ;;
  esac
done
floor=""
if [ "${FLOOR:-1}" != 0 ]; then
  "$here/build-floor.sh" "$here/out/floor_writer"
  floor="--floor $here/out/floor_writer"
fi
# shellcheck disable=SC2086
exec python3 "$here/measure.py" --runs "$RUNS" --tool "$tool" $floor $images
