#!/usr/bin/env bash
# The program alone, as a user builds it: each build below leaves GoogleTest
# out, says so in one line at configure, builds ng2orv and nothing of the
# tests, and the program converts the sample guide byte for byte.
#
#  1. the default configure, with GoogleTest hidden
#     (CMAKE_DISABLE_FIND_PACKAGE_GTest=ON) and warnings not made errors,
#     as they are not by default;
#  2. the preset "release" (NG2ORV_TESTS=OFF);
#  3. the Windows cross build with no GoogleTest sources where it looks
#     (NG2ORV_GTEST_SOURCE), its .exe run under wine.
#
#   bash .ci/program_alone.sh      (build directories: build-alone-*)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

source .ci/packages.sh
ensure_packages cmake g++ g++-mingw-w64-x86-64-posix wine64

fail() {
  echo "program_alone.sh: $*" >&2
  exit 1
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# check_build DIR LINE PROGRAM [RUNNER...]: the log of DIR's configure holds
# LINE once and no other line about the tests; no test program was built;
# PROGRAM (run by RUNNER) converts the sample as sample/expected/ has it.
check_build() {
  local dir=$1 line=$2 program=$3
  shift 3
  [ "$(grep -c -- '^-- Tests: ' "$scratch/$dir.log")" -eq 1 ] && grep -qxF -- "-- $line" "$scratch/$dir.log" ||
    fail "$dir: configure did not say '$line' alone; it said: $(grep -- '-- Tests' "$scratch/$dir.log")"
  [ -z "$(find "$dir" -name 'ng2orv_*tests*' -type f)" ] || fail "$dir: test programs were built"
  rm -rf "$scratch/run" && mkdir "$scratch/run"
  cp sample/sample.ng "$scratch/run/"
  (
    cd "$scratch/run"
    status=0
    "$@" "$root/$program" sample >stdout.txt 2>stderr.txt || status=$?
    [ "$status" -eq 0 ] || fail "$dir: $program sample exited with $status"
    for f in sample sample.bat stdout.txt stderr.txt; do
      cmp "$f" "$root/sample/expected/$f" || fail "$dir: $f differs from sample/expected/$f"
    done
  )
  echo "program_alone.sh: $dir: '$line', $program converts the sample"
}

echo "== default configure, GoogleTest hidden"
dir=build-alone-default
env -u NG2ORV_WERROR cmake -S . -B "$dir" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON | tee "$scratch/$dir.log"
grep -qx 'NG2ORV_WERROR:BOOL=OFF' "$dir/CMakeCache.txt" || fail "NG2ORV_WERROR is not OFF by default"
cmake --build "$dir" -j "$(nproc)"
check_build "$dir" "Tests: not built, GoogleTest not found (Debian: apt-get install libgtest-dev; or -DNG2ORV_TESTS=OFF)" \
  "$dir/ng2orv"

echo "== preset release"
dir=build-alone-release
cmake --preset release -B "$dir" | tee "$scratch/$dir.log"
cmake --build "$dir" -j "$(nproc)"
check_build "$dir" "Tests: not built (NG2ORV_TESTS=OFF)" "$dir/ng2orv"

echo "== Windows cross build, no GoogleTest sources"
dir=build-alone-win
cmake --preset windows -B "$dir" -DNG2ORV_GTEST_SOURCE="$scratch/no-googletest" | tee "$scratch/$dir.log"
cmake --build "$dir" -j "$(nproc)"
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
# The first run makes the wine prefix, with messages of wine's own.
export WINEPREFIX=$scratch/wine WINEDEBUG=-all
"$wine" "$dir/ng2orv.exe" --version >/dev/null 2>&1
check_build "$dir" "Tests: not built, no GoogleTest sources in $scratch/no-googletest (Debian: apt-get install googletest; or -DNG2ORV_TESTS=OFF)" \
  "$dir/ng2orv.exe" "$wine"
