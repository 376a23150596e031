#!/bin/sh
# Runs a Windows program of the cross build under 64-bit Wine, quietly and in
# a Wine prefix of its own inside the build folder (found by walking up from
# the working folder to CMakeCache.txt), unless WINEPREFIX is set already.
# scripts/test-windows.sh prepares the prefix and a persistent wineserver.
if [ -z "$WINEPREFIX" ]; then
  dir=$(pwd)
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  if [ -f "$dir/CMakeCache.txt" ]; then WINEPREFIX="$dir/wine-prefix"; else WINEPREFIX="$(pwd)/wine-prefix"; fi
  export WINEPREFIX
fi
: "${WINEDEBUG:=-all}"
: "${WINEDLLOVERRIDES:=mscoree,mshtml=}"
export WINEDEBUG WINEDLLOVERRIDES
for wine in "$VETRASC_WINE" /usr/lib/wine/wine64 "$(command -v wine64)"; do
  if [ -n "$wine" ] && [ -x "$wine" ]; then exec "$wine" "$@"; fi
done
echo "wine-run.sh: no 64-bit Wine found (apt-get install --no-install-recommends wine64)" >&2
exit 127
