#!/bin/sh
# Converts every fixture image (tests/fixtures/**/*.elf, examples/**/*.elf)
# with two builds of the converter, under no switch, -g, "-x -l", -z and
# "-d -p", and prints the images whose files (SYM, MEB, LIN, console
# output) differ between the two, with the switches. Both builds write to
# the same output name, so the headers compare too; the time a unit took
# (in the progress lines) is left out.
#
#   scripts/compare-builds.sh OLD_VETRASC NEW_VETRASC [IMAGE...]
#
# Exit status 1 when any file differs.
set -u
old=$(realpath "$1")
new=$(realpath "$2")
shift 2
cd "$(dirname "$0")/.."
if [ $# -eq 0 ]; then
  set -- $(find tests/fixtures examples -name '*.elf' | sort)
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Each build copied once, run as "./vetrasc" from a folder of its own: the
# same program name in both runs (it is echoed in the headers), and no copy
# over a program that may not have let go of its file yet.
for side in old new; do
  eval exe=\$$side
  mkdir "$work/bin-$side"
  cp "$exe" "$work/bin-$side/vetrasc"
done
status=0
for image in "$@"; do
  image=$(realpath "$image")
  for switches in "" "-g" "-x -l" "-z" "-d -p"; do
    for side in old new; do
      rm -f "$work"/out.*
      # shellcheck disable=SC2086
      (cd "$work/bin-$side" && ./vetrasc "$image" $switches -o "$work/out") > "$work/console" 2>&1
      echo "status $?" >> "$work/console"
      mkdir -p "$work/$side"
      for f in out.SYM out.MEB out.LIN console; do
        # The progress lines give the time each unit took.
        if [ -f "$work/$f" ]; then
          sed -e 's/time\[ *[0-9]*ms\]/time[]/g' -e 's/time over\[[0-9]*msec\]/time over[]/g' "$work/$f" > "$work/$side/$f"
        else
          rm -f "$work/$side/$f"
        fi
      done
    done
    if ! diff -r -q "$work/old" "$work/new" > /dev/null; then
      echo "differs: $image [$switches]"
      status=1
    fi
  done
done
exit $status
