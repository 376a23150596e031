# Cross build of the 64-bit Windows executables with Debian's mingw-w64
# (package g++-mingw-w64-x86-64-posix). The "posix" thread flavour is needed:
# the "win32" one has no std::mutex, which GoogleTest uses. Programs are
# linked statically so they run without the compiler's DLLs, and the tests
# run under Wine (package wine64) through cmake/wine-run.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VETRASC_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VETRASC_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VETRASC_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VETRASC_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VETRASC_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# zlib from Debian's libz-mingw-w64-dev, linked statically like the rest.
set(ZLIB_USE_STATIC_LIBS ON)

# GoogleTest is built from Debian's sources (package googletest): the
# installed libgtest is for Linux only.
set(VETRASC_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources built with the project")

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
endif()
