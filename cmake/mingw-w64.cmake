# Cross build for 64-bit Windows with Debian's mingw-w64, tests run under
# wine:
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
#   cmake --build build-win -j && ctest --test-dir build-win --output-on-failure
#
# Needs the packages g++-mingw-w64-x86-64-posix and wine64 (.ci/windows.sh
# installs them). GoogleTest is built from Debian's googletest sources
# (/usr/src/googletest) inside the build, since the installed libgtest is
# for Linux.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NG2ORV_MINGW_PREFIX x86_64-w64-mingw32)
# The posix-threads variant: GoogleTest needs std::mutex, which the
# win32-threads variant of GCC 12 does not have.
set(CMAKE_C_COMPILER ${NG2ORV_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NG2ORV_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${NG2ORV_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${NG2ORV_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained .exe: the C++ runtime, libgcc and winpthread are linked
# in, so no DLL has to travel with it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest (and test discovery) run the .exe files under wine, in a wine prefix
# of the build tree's own, with wine's diagnostics silenced.
find_program(NG2ORV_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(NG2ORV_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      /usr/bin/env WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix WINEDEBUG=-all ${NG2ORV_WINE})
endif()
