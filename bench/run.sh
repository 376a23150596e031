#!/bin/sh
# The benchmark: builds the synthetic programs (about 1, 5 and 25 MB of
# ".debug_info"; cached in bench/out/), then times the converter against
# tools that read the same data, on the same files in the same run.
#
# usage: bench/run.sh [VETRASC]      (default: build/vetrasc)
#   RUNS=n        runs per measurement (default 5; the median is shown)
#   UNITS="a b c" program sizes in units (default "160 800 4000")
#   DWARF=v       DWARF version of the programs (default 4)
#   COMPILER=c    clang or gcc (arm-none-eabi-gcc), or both: "clang gcc"
#                 (default clang)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tool=${1:-$here/../build/vetrasc}
RUNS=${RUNS:-5}
UNITS=${UNITS:-"160 800 4000"}
DWARF=${DWARF:-4}
SEED=${SEED:-1}
COMPILER=${COMPILER:-clang}
images=""
for compiler in $COMPILER; do
  for n in $UNITS; do
    image="$here/out/bench-$compiler-$n-d$DWARF.elf"
    [ -f "$image" ] || COMPILER=$compiler "$here/build.sh" "$n" "$SEED" "$DWARF" "$image"
    images="$images $image"
  done
done
# shellcheck disable=SC2086
exec python3 "$here/measure.py" --runs "$RUNS" --tool "$tool" $images
