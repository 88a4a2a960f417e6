#!/usr/bin/env bash
# CI for robustness, a few minutes in all:
#  1. the whole test suite built with AddressSanitizer and
#     UndefinedBehaviorSanitizer (the preset "sanitizers", in build-asan);
#  2. the fuzz targets built with clang (the preset "fuzzing", in
#     build-fuzz), and the seed generator checked
#     against the saved corpus;
#  3. a replay of the saved corpus and of every regression case;
#  4. a short fuzzing session: FUZZ_SECONDS (default 75) for each of the
#     two targets.
set -euo pipefail
cd "$(dirname "$0")/.."

# clang with its sanitizer and libFuzzer runtime, installed when missing.
source .ci/packages.sh
ensure_packages clang libclang-rt-dev

echo "== test suite under ASan and UBSan"
cmake --preset sanitizers
cmake --build --preset sanitizers -j "$(nproc)"
ctest --preset sanitizers

echo "== fuzz targets"
cmake --preset fuzzing
cmake --build --preset fuzzing -j "$(nproc)"

echo "== saved seeds match the generator"
seeds=$(mktemp -d)
trap 'rm -rf "$seeds"' EXIT
build-fuzz/fuzz/ng2orv_make_corpus "$seeds"
for f in "$seeds"/*; do
  cmp "$f" "fuzz/corpus/$(basename "$f")"
done

echo "== replay of the corpus and the regression cases"
mapfile -t cases < <(find fuzz/corpus fuzz/regressions -type f -name '*.ng' | sort)
build-fuzz/fuzz/ng2orv_fuzz "${cases[@]}"

echo "== short fuzzing session"
fuzz/run.sh "${FUZZ_SECONDS:-75}"
