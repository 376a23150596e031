#!/usr/bin/env bash
# Builds the converter in build/ and converts the example image
# examples/blinky/blinky.elf into a fresh output folder (the first argument,
# or a new temporary folder), then lists the files written there.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/install-deps.sh native

cmake -S . -B build > /dev/null
cmake --build build -j2 --target vetrasc > /dev/null

out="${1:-$(mktemp -d "${TMPDIR:-/tmp}/vetrasc-example.XXXXXX")}"
mkdir -p "$out"

# -d keeps the intermediate line file, -a writes the S-record image.
status=0
./build/vetrasc examples/blinky/blinky.elf -d -a -o "$out/blinky" > "$out/console.txt" || status=$?

echo "console output: $out/console.txt"
echo "exit status: $status"
echo "files written:"
for f in "$out"/blinky.*; do
  [ -e "$f" ] && echo "  $f"
done
# 0 is a full conversion; 252 and 253 (-4 and -3) mean no lines or no
# symbols were found, which still leaves the files above to look at.
case "$status" in
  0|252|253) exit 0 ;;
  *) exit "$status" ;;
esac
