#!/bin/sh
# Builds the XML firmware image of the benchmark: libxml2 (a document tree of
# nodes, documents, attributes, namespaces and dictionaries that point at one
# another through several levels; with XPath, schemas, the HTML parser and
# the writer) and libxslt with libexslt, from their Debian source packages
# (Debian's patches applied), compiled for a Cortex-M3 by arm-none-eabi-gcc
# at -O1 with DWARF 4 (DWARF=v for another version) and linked with newlib
# (nano), bench/src/xml_main.c (which parses, edits, queries, transforms and
# writes a document), the start-up code and system calls of the real-image
# fixtures (tests/fixtures/real/src) and bench/src/xml_syscalls.c. Every unit
# of the three libraries is linked (whole archives), so the image carries the
# DWARF of the whole libraries. Writes OUT (default
# bench/out/xml-firmware-d4.elf) and, beside it, OUT.versions: the tools and
# packages it was built with.
#
# Needs deb-src lines for Debian main in the apt sources ("apt-get source";
# scripts/test-large.sh adds them), dpkg-source (dpkg-dev),
# arm-none-eabi-gcc and newlib (gcc-arm-none-eabi,
# libnewlib-arm-none-eabi). Debug paths are mapped to "." so no folder of
# the building machine is kept in the image. Takes several minutes.
#
# usage: bench/build-xml.sh [OUT]
#   DWARF=v  DWARF version (default 4)
#   JOBS=n   compiler processes at a time (default 2)
# The flag variables are split into words on purpose:
# shellcheck disable=SC2086
set -eu
here=$(cd "$(dirname "$0")" && pwd)
fixtures=$(cd "$here/../tests/fixtures/real/src" && pwd)
version=${DWARF:-4}
out=${1:-$here/out/xml-firmware-d$version.elf}
jobs=${JOBS:-2}
mkdir -p "$(dirname "$out")"
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

CPU="-mcpu=cortex-m3 -mthumb -mfloat-abi=soft"
MAP="-fdebug-prefix-map=$work=. -fdebug-prefix-map=$here=. -fdebug-prefix-map=$fixtures=."
CFLAGS="$CPU -O1 -g -gdwarf-$version $MAP"

# Runs a build step with its output in a log, shown when the step fails.
step() {
  log=$1
  shift
  if ! "$@" > "$work/$log" 2>&1; then
    tail -n 40 "$work/$log" >&2
    echo "build-xml.sh: failed: $*" >&2
    exit 1
  fi
}

cd "$work"
if ! apt-get source --download-only libxml2 libxslt > apt.log 2>&1; then
  cat apt.log >&2
  echo "build-xml.sh: apt-get source failed; add a deb-src line for Debian main to the apt sources" >&2
  exit 1
fi
step unpack-xml.log dpkg-source -x libxml2_*.dsc libxml2
step unpack-xslt.log dpkg-source -x libxslt_*.dsc libxslt
# Debian's patches touch some Makefile.am files (tests and documentation),
# which would have make call automake: the generated files are made newer.
sleep 1
find libxml2 libxslt \( -name Makefile.in -o -name aclocal.m4 -o -name configure -o -name config.h.in \) \
  -exec touch {} +

# Configured as a bare-metal host: static only, no threads, no network, no
# compression or character set libraries. The configuration's link tests
# use newlib's system call stubs; the image uses its own.
OPTIONS="--host=arm-none-eabi --disable-shared --enable-static --without-python"
(cd libxml2 && step configure-xml.log env CC=arm-none-eabi-gcc CFLAGS="$CFLAGS" LDFLAGS="--specs=nosys.specs" \
  ./configure $OPTIONS --without-threads --without-thread-alloc --without-http --without-ftp --without-zlib \
  --without-lzma --without-iconv --without-icu --without-modules --without-readline --without-history)
(cd libxml2 && step make-xml.log make -j"$jobs" libxml2.la)
(cd libxslt && step configure-xslt.log env CC=arm-none-eabi-gcc CFLAGS="$CFLAGS" LDFLAGS="--specs=nosys.specs" \
  ./configure $OPTIONS --without-crypto --without-plugins --without-debugger --with-libxml-src="$work/libxml2")
(cd libxslt/libxslt && step make-xslt.log make -j"$jobs" libxslt.la)
(cd libxslt/libexslt && step make-exslt.log make -j"$jobs" libexslt.la)

# The program, the start-up code and the system calls; no --gc-sections.
XFLAGS="$CFLAGS --specs=nano.specs"
arm-none-eabi-gcc $XFLAGS -Ilibxml2/include -Ilibxslt -c "$here/src/xml_main.c" -o xml_main.o
arm-none-eabi-gcc $XFLAGS -c "$here/src/xml_syscalls.c" -o xml_syscalls.o
arm-none-eabi-gcc $XFLAGS -I"$fixtures" -c "$fixtures/syscalls.c" -o syscalls.o
arm-none-eabi-gcc $XFLAGS -c "$fixtures/startup.S" -o startup.o
sed 's/LENGTH = 512K/LENGTH = 16M/; s/LENGTH = 64K/LENGTH = 1M/' "$fixtures/link.ld" > xml.ld
arm-none-eabi-gcc $CPU --specs=nano.specs -nostartfiles -T xml.ld xml_main.o xml_syscalls.o syscalls.o startup.o \
  -Wl,--whole-archive libxslt/libexslt/.libs/libexslt.a libxslt/libxslt/.libs/libxslt.a libxml2/.libs/libxml2.a \
  -Wl,--no-whole-archive -lm -o "$out"

{
  echo "built $(date -u +%Y-%m-%d) by bench/build-xml.sh: -O1 -g -gdwarf-$version, $CPU"
  for dsc in libxml2_*.dsc libxslt_*.dsc; do echo "source package ${dsc%.dsc}"; done
  arm-none-eabi-gcc --version | head -n 1
  arm-none-eabi-ld --version | head -n 1
  echo "newlib: $(dpkg-query -W -f '${Package} ${Version}' libnewlib-arm-none-eabi 2> /dev/null || echo unknown)"
} > "$out.versions"
cat "$out.versions"
readelf -SW "$out" | grep -E ' \.debug_(info|line|loc) '
ls -l "$out"
