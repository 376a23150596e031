#!/bin/sh
# Builds the floor writer of the benchmark (bench/src/floor_writer.cpp), a
# program of its own, not part of the converter's build.
#
# usage: bench/build-floor.sh [OUT]   (default: bench/out/floor_writer)
#   CXX=c++   the compiler (default g++)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/out/floor_writer}
mkdir -p "$(dirname "$out")"
${CXX:-g++} -O2 -std=c++20 -Wall -Wextra -o "$out" "$here/src/floor_writer.cpp"
