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

# The command prompt hands patterns to the program as typed: ng2orv.exe
# matches them itself, ignoring case, in byte order ignoring ASCII case,
# and a pattern that matches nothing stays as typed.
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/guides"
cp sample/sample.ng "$scratch/guides/BETA.NG"
cp sample/sample.ng "$scratch/guides/alpha.ng"
cp "$build/ng2orv.exe" "$scratch/guides/"
(
  cd "$scratch/guides"
  export WINEPREFIX=$PWD/../wine WINEDEBUG=-all
  "$wine" cmd /c "ng2orv.exe -qt *.ng" >stdout.txt 2>stderr.txt || true
  "$wine" cmd /c "ng2orv.exe -qt z*.ng" >none-stdout.txt 2>none-stderr.txt || true
  "$wine" cmd /c "ng2orv.exe -t *.ng" >loud-stdout.txt 2>loud-stderr.txt || true
  headings=$(tr -d '\r' <loud-stdout.txt | grep '^==> ' | tr '\n' ' ')
  [ "$headings" = "==> alpha.ng <== ==> BETA.NG <== " ] ||
    { echo "windows.sh: *.ng through cmd /c converted, in order: $headings" >&2; exit 1; }
  tr -d '\r' <stderr.txt >stderr.unix
  tr -d '\r' <none-stderr.txt >none-stderr.unix
  grep -qx 'ng2orv: 2 passed, 0 failed' stderr.unix ||
    { echo "windows.sh: *.ng through cmd /c gave: $(cat stderr.unix)" >&2; exit 1; }
  grep -q "z\*.ng" none-stderr.unix ||
    { echo "windows.sh: z*.ng through cmd /c gave: $(cat none-stderr.unix)" >&2; exit 1; }
)
echo "windows.sh: patterns through cmd /c are matched by ng2orv.exe"
