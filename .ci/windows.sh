#!/usr/bin/env bash
# Windows build: cross-compiles ng2orv.exe and its tests with mingw-w64 and
# runs the test suite under wine. Installs what is missing first.
#
#   bash .ci/windows.sh            (the preset "windows"; build directory:
#                                   build-win, NG2ORV_WIN_BUILD to change)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${NG2ORV_WIN_BUILD:-build-win}

# g++-mingw-w64-x86-64-posix: the cross compiler (posix-threads variant);
# wine64: runs the .exe files; googletest: the GoogleTest sources built
# for Windows inside the build; cmake: drives it all.
packages=(g++-mingw-w64-x86-64-posix wine64 googletest cmake)
source .ci/packages.sh
ensure_packages "${packages[@]}"

cmake --preset windows -B "$build"
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)"
