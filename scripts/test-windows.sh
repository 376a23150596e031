#!/usr/bin/env bash
# The Windows leg of the tests: cross-builds vetrasc.exe, mailbox-host.exe and
# the test programs with mingw-w64, runs the whole suite under 64-bit Wine,
# then checks that the Windows converter writes the same files and ends with
# the same statuses as the Linux one for every fixture.
#
# Needs: apt-get install --no-install-recommends g++-mingw-w64-x86-64-posix wine64
# Folders: build-win (Windows build, with its Wine prefix), build (the Linux
# build to compare with; configured and built here when it is missing).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
win_build=${VETRASC_WIN_BUILD:-build-win}
native_build=${VETRASC_NATIVE_BUILD:-build}
jobs=${JOBS:-2}

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
for tool in x86_64-w64-mingw32-g++-posix "$wine" "$wineserver"; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "test-windows.sh: $tool is missing;" \
      "apt-get install --no-install-recommends g++-mingw-w64-x86-64-posix wine64" >&2
    exit 1
  fi
done

echo "== Windows build ($win_build)"
cmake -S . -B "$win_build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$win_build" -j"$jobs"

# One persistent wineserver for the whole run, started with its output away
# from CTest's pipes (a server that inherits them keeps each test waiting).
export WINEPREFIX="$root/$win_build/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export VETRASC_WINE="$wine"
mkdir -p "$WINEPREFIX"
stop_wine() { "$wineserver" -k >/dev/null 2>&1 || true; }
trap stop_wine EXIT
trap 'exit 130' INT TERM
# Persistent, yet gone by itself a minute after the last Windows program if
# this script is killed before it can stop the server.
"$wineserver" -p60 >/dev/null 2>&1 </dev/null
"$wine" wineboot --init >/dev/null 2>&1 </dev/null

echo "== Windows tests under Wine"
# Wine now and then fails to start a program at all; such a test gets one
# more try (a real failure fails twice).
ctest --test-dir "$win_build" --output-on-failure -j"$jobs" --timeout 300 --repeat until-pass:2

# ---------------------------------------------------------------------------
# Same files, same statuses: every fixture converted by both builds with the
# same arguments (relative names, run from twin folders) and the same argv[0]
# (the Linux program is started under the name Wine gives the Windows one).
echo "== Windows output against Linux output"
if [ ! -x "$native_build/vetrasc" ]; then
  cmake -S . -B "$native_build" >/dev/null
  cmake --build "$native_build" -j"$jobs" --target vetrasc
fi
native_exe="$root/$native_build/vetrasc"
win_exe="$root/$win_build/vetrasc.exe"
win_argv0="Z:${win_exe//\//\\}"

work=$(mktemp -d)
trap 'stop_wine; rm -rf "$work"' EXIT
mkdir -p "$work/inputs"
inputs=()
add_input() {  # add_input NAME SOURCE-FILE
  cp "$2" "$work/inputs/$1"
  inputs+=("$1")
}
n=0
elf_magic=$(printf '\177ELF')
while IFS= read -r -d '' f; do
  # Every ELF file among the fixtures and the examples; not the cached large
  # images (their traces run to gigabytes: twenty minutes more under Wine),
  # which the suite above converts on both systems when they are there.
  [ "$(head -c 4 "$f" | tr -d '\0')" = "$elf_magic" ] || continue
  # zstd-compressed sections are read only where the build found libzstd
  # (Debian has none for mingw-w64): the Windows build skips them with a
  # message, which the twin tests check on each system.
  if readelf -t "$f" 2>/dev/null | grep -q 'ZSTD,'; then continue; fi
  n=$((n + 1))
  add_input "f$n-$(basename "$f")" "$f"
done < <(find tests/fixtures examples -path tests/fixtures/real/cache -prune -o -type f -print0 2>/dev/null | sort -z)
: >"$work/inputs/empty.elf"
inputs+=(empty.elf)
printf 'not an ELF file\n' >"$work/inputs/text.elf"
inputs+=(text.elf)
if [ "$n" -eq 0 ]; then
  echo "FAIL: no ELF file found to compare with"
  exit 1
fi
echo "inputs: ${inputs[*]}"

option_sets=("" "-d" "-d -p -a" "-a -l -g -x -z" "-2 -r -s -i -f -m" "-m")
failures=0
checks=0
compare_run() {  # compare_run LABEL ARGS...
  local label=$1
  shift
  rm -rf "$work/lin" "$work/win"
  mkdir -p "$work/lin/out" "$work/win/out"
  ln -s "$work/inputs" "$work/lin/in"
  ln -s "$work/inputs" "$work/win/in"
  local lin_status=0 win_status=0
  (cd "$work/lin" && exec -a "$win_argv0" "$native_exe" "$@") >"$work/lin.stdout" 2>&1 || lin_status=$?
  # Wine now and then fails to start a program at all (a status and not a
  # byte of output, where the converter always prints its first line): such
  # a run gets up to two more tries, from a fresh output folder.
  local try
  for try in 1 2 3; do
    win_status=0
    (cd "$work/win" && "$wine" "$win_exe" "$@") >"$work/win.raw" 2>&1 || win_status=$?
    if [ "$win_status" = 0 ] || [ -s "$work/win.raw" ]; then break; fi
    echo "note: $label: Wine started nothing (status $win_status, no output), try $try"
    rm -rf "$work/win/out"
    mkdir -p "$work/win/out"
  done
  # The progress lines carry each unit's walking time, which differs from
  # run to run: those numbers are left out of the comparison.
  tr -d '\r' <"$work/win.raw" | sed -E 's/time\[ *[0-9]+ms\]/time[ms]/' >"$work/win.stdout"
  sed -i -E 's/time\[ *[0-9]+ms\]/time[ms]/' "$work/lin.stdout"
  checks=$((checks + 1))
  local problem=""
  [ "$lin_status" = "$win_status" ] || problem="status $lin_status (Linux) vs $win_status (Windows)"
  if ! diff -r "$work/lin/out" "$work/win/out" >"$work/diff" 2>&1; then problem="$problem; output files differ"; fi
  if ! cmp -s "$work/lin.stdout" "$work/win.stdout"; then problem="$problem; standard output differs"; fi
  if [ -n "$problem" ]; then
    failures=$((failures + 1))
    echo "FAIL: $label: ${problem#; }"
    head -20 "$work/diff"
    diff "$work/lin.stdout" "$work/win.stdout" | head -10 || true
  fi
}

compare_run "no arguments"
compare_run "missing input" in/no-such-file.elf -o out/missing
for input in "${inputs[@]}"; do
  for options in "${option_sets[@]}"; do
    # shellcheck disable=SC2086
    compare_run "$input [$options]" "in/$input" $options -o "out/${input%.*}"
  done
done

echo "Windows against Linux: $((checks - failures)) runs identical, $failures different"
[ "$failures" -eq 0 ]
