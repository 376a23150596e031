#!/bin/sh
# Builds the synthetic benchmark program: N units from bench/generate.py,
# compiled for an ARM Cortex-M3 at -O1 with DWARF version V, linked into OUT.
#
# usage: bench/build.sh N SEED DWARF_VERSION OUT
#   COMPILER=clang (default): clang --target=arm-none-eabi, linked by ld.lld
#   COMPILER=gcc:             arm-none-eabi-gcc, linked by its own linker
#   GENERATE="..."            more options of bench/generate.py, such as
#                             "--shape rich --types 240" (default none)
set -eu
if [ $# -ne 4 ]; then
  echo "usage: $0 UNITS SEED DWARF_VERSION OUT" >&2
  exit 2
fi
units=$1 seed=$2 version=$3 out=$4
here=$(cd "$(dirname "$0")" && pwd)
COMPILER=${COMPILER:-clang}
JOBS=${JOBS:-2}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2086
python3 "$here/generate.py" "$work/src" "$units" --seed "$seed" ${GENERATE:-}
mkdir -p "$work/obj"
# The build folder is recorded as "." so the image does not depend on where
# it was built.
COMMON="-mcpu=cortex-m3 -mthumb -O1 -g -gdwarf-$version
        -ffreestanding -nostdlib -fno-common -fdebug-prefix-map=$work/src=."
case $COMPILER in
  clang)
    CC=${CC:-clang}
    CFLAGS="--target=arm-none-eabi $COMMON"
    LINK="${LD:-ld.lld} --nmagic --entry=_start -Ttext=0x08000000"
    ;;
  gcc)
    CC=${CC:-arm-none-eabi-gcc}
    CFLAGS="$COMMON"
    LINK="$CC -mcpu=cortex-m3 -mthumb -nostdlib -Wl,--nmagic -Wl,--entry=_start -Wl,-Ttext=0x08000000"
    ;;
  *)
    echo "$0: COMPILER must be clang or gcc" >&2
    exit 2
    ;;
esac
# Several units per compiler call (each call writes its objects into the
# current folder), JOBS calls at a time.
(cd "$work/obj" && ls "$work"/src/*.c | xargs -n 40 -P "$JOBS" $CC $CFLAGS -c)
mkdir -p "$(dirname "$out")"
$LINK "$work"/obj/*.o -o "$out"
echo "built $out"
