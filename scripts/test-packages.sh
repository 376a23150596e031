#!/usr/bin/env bash
# The packages leg: makes the Debian package from the Linux build and the
# .zip from the Windows build with CPack, installs each as a user would and
# converts the example image examples/blinky/blinky.elf with the installed
# program: the .deb unpacked with "dpkg -x" into a temporary root, the .zip
# unpacked and its vetrasc.exe run under 64-bit Wine.
#
# Folders: build (Linux) and build-win (Windows), reused as they are when
# the test and Windows legs built them; otherwise configured here without
# the tests, which the packages do not hold. JOBS=n (default 2).
# Needs: dpkg-dev (dpkg-shlibdeps), unzip, g++-mingw-w64-x86-64-posix, wine64.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
native_build=${VETRASC_NATIVE_BUILD:-build}
win_build=${VETRASC_WIN_BUILD:-build-win}
jobs=${JOBS:-2}
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64

for tool in dpkg-shlibdeps dpkg-deb unzip x86_64-w64-mingw32-g++-posix "$wine"; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "test-packages.sh: $tool is missing;" \
      "apt-get install --no-install-recommends dpkg-dev unzip g++-mingw-w64-x86-64-posix wine64" >&2
    exit 1
  fi
done

work=$(mktemp -d)
stop_wine() { [ -z "${WINEPREFIX:-}" ] || "$wineserver" -k >/dev/null 2>&1 || true; }
trap 'stop_wine; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

# Each installed program converts a copy of the example in a folder of its
# own, with the same relative names: "blinky.elf -a -o out/blinky".
for run in deb zip; do
  mkdir -p "$work/$run/out"
  cp examples/blinky/blinky.elf "$work/$run/blinky.elf"
done

# The example converts to files of every kind and ends with status 0.
check_output() {  # check_output LABEL STATUS FOLDER
  local problem=""
  [ "$2" -eq 0 ] || problem="exit status $2"
  for ext in SYM LIN MEB mot; do
    [ -s "$3/blinky.$ext" ] || problem="$problem; no blinky.$ext"
  done
  if [ -n "$problem" ]; then
    echo "FAIL: $1: ${problem#; }"
    exit 1
  fi
  echo "$1: example converted ($(grep -c '' "$3/blinky.SYM") SYM lines, $(grep -c '' "$3/blinky.LIN") LIN lines)"
}

# Builds what the package holds (nothing when the build is up to date) and
# makes the package; prints its path.
make_package() {  # make_package BUILD-FOLDER GENERATOR PATTERN [CONFIGURE-ARGS...]
  local dir=$1 generator=$2 pattern=$3
  shift 3
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" -DVETRASC_BUILD_TESTS=OFF -DVETRASC_LAYER_CHECK=OFF "$@" >/dev/null
  fi
  cmake --build "$dir" -j"$jobs" >/dev/null
  rm -f "$dir"/$pattern
  (cd "$dir" && cpack -G "$generator" >/dev/null)
  ls "$dir"/$pattern
}

echo "== Debian package ($native_build)"
deb=$(make_package "$native_build" DEB 'vetrasc_*.deb')
dpkg-deb --field "$deb" Package Version Maintainer Depends
dpkg -x "$deb" "$work/root"
for f in usr/bin/vetrasc usr/bin/mailbox-host usr/share/doc/vetrasc/README.md; do
  [ -e "$work/root/$f" ] || { echo "FAIL: the package has no /$f"; exit 1; }
done
status=0
(cd "$work/deb" && "$work/root/usr/bin/vetrasc" blinky.elf -a -o out/blinky) >"$work/deb.stdout" || status=$?
check_output "installed from $(basename "$deb")" "$status" "$work/deb/out"

echo "== Windows .zip ($win_build)"
zip=$(make_package "$win_build" ZIP 'vetrasc-*-win64.zip' \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release)
unzip -q "$zip" -d "$work/zip"
folder="$work/zip/$(basename "$zip" .zip)"
for f in vetrasc.exe mailbox-host.exe README.md; do
  [ -e "$folder/$f" ] || { echo "FAIL: the .zip has no $(basename "$folder")/$f"; exit 1; }
done
export WINEPREFIX="$root/$win_build/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
status=0
(cd "$work/zip" && "$wine" "$folder/vetrasc.exe" blinky.elf -a -o out/blinky) >"$work/zip.stdout" 2>&1 || status=$?
check_output "unpacked from $(basename "$zip"), under Wine" "$status" "$work/zip/out"
# The Windows program writes the same files as the installed Linux one (the
# echoed command line aside).
for ext in SYM LIN MEB mot; do
  if ! cmp -s <(grep -av '^/usage: ' "$work/deb/out/blinky.$ext") <(grep -av '^/usage: ' "$work/zip/out/blinky.$ext"); then
    echo "FAIL: blinky.$ext differs between the .zip's vetrasc.exe and the .deb's vetrasc"
    exit 1
  fi
done
echo "== packages installed and tested"
