#!/bin/sh
# Rebuilds blinky.elf: a 32-bit little-endian ARM (Cortex-M3) executable with
# DWARF 4 debug information, made with clang and ld.lld only.
set -eu
cd "$(dirname "$0")"
CC=${CC:-clang}
LD=${LD:-ld.lld}
# The build folder is recorded as "." so the image is the same wherever it
# is built.
CFLAGS="--target=arm-none-eabi -mcpu=cortex-m3 -mthumb -g -gdwarf-4 -O0 -ffreestanding -nostdlib -fno-common
        -fdebug-prefix-map=$(pwd)=."
for src in main sensor; do
  $CC $CFLAGS -c "$src.c" -o "$src.o"
done
$LD --nmagic -T link.ld main.o sensor.o -o blinky.elf
rm -f main.o sensor.o
echo "built examples/blinky/blinky.elf"
