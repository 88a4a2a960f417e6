#!/usr/bin/env bash
# The test suite: builds the program and its tests in build/ (the preset
# "tests") and runs them. Installs what is missing first, where it can:
# g++, cmake and libgtest-dev (Debian's packages).
#
#   bash .ci/tests.sh
set -euo pipefail
cd "$(dirname "$0")/.."

source .ci/packages.sh
ensure_packages g++ cmake libgtest-dev

cmake --preset tests
cmake --build --preset tests -j "$(nproc)"
ctest --preset tests
