#!/usr/bin/env bash
# Installs the build and test tools with apt-get when any is missing: CMake,
# g++, GoogleTest, zlib and zstd, clang/lld/llvm (fixtures, oracles), and,
# unless the first argument is "native", the fuzzer runtime, for the Windows
# leg mingw-w64 (posix threads) with its zlib and the 64-bit Wine only, and
# for the packages leg dpkg-dev (dpkg-shlibdeps) and unzip.
set -euo pipefail
scope="${1:-all}"

need=()
for tool in cmake g++ make clang ld.lld llvm-dwarfdump; do
  command -v "$tool" > /dev/null 2>&1 || need+=("$tool")
done
[ -f /usr/include/gtest/gtest.h ] || need+=(gtest)
[ -f /usr/include/zlib.h ] || need+=(zlib)
[ -f /usr/include/zstd.h ] || need+=(zstd)
packages=(cmake g++ make libgtest-dev clang lld llvm zlib1g-dev libzstd-dev)
if [ "$scope" != native ]; then
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a > /dev/null 2>&1 || need+=(libfuzzer)
  command -v x86_64-w64-mingw32-g++-posix > /dev/null 2>&1 || need+=(mingw-w64)
  [ -f /usr/x86_64-w64-mingw32/include/zlib.h ] || need+=(zlib-mingw)
  [ -x /usr/lib/wine/wine64 ] || need+=(wine64)
  command -v dpkg-shlibdeps > /dev/null 2>&1 || need+=(dpkg-dev)
  command -v unzip > /dev/null 2>&1 || need+=(unzip)
  packages+=(libclang-rt-14-dev g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 dpkg-dev unzip)
fi

if [ "${#need[@]}" -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  $sudo apt-get install --no-install-recommends -y "${packages[@]}"
fi
