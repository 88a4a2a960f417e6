#!/usr/bin/env bash
# Fuzzes the converter from the saved corpus and the regression cases:
#
#   fuzz/run.sh [SECONDS [WORKERS]]     (defaults: 150 seconds, 1 worker)
#
# Builds the fuzz target with clang in build-fuzz (NG2ORV_FUZZ_BUILD to
# change), keeps the inputs it finds in build-fuzz/fuzz-work/corpus, and
# stops at the first broken property or sanitizer report, leaving the input
# in build-fuzz/fuzz-work/findings/. The verdict on slowness is the target's
# work bound, not a clock: the per-input timeout is far above the slowest
# run, as a last resort against a true hang only.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-150}
workers=${2:-1}
build=${NG2ORV_FUZZ_BUILD:-build-fuzz}

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DNG2ORV_FUZZ=ON >/dev/null
cmake --build "$build" -j --target ng2orv_fuzz >/dev/null

work="$build/fuzz-work"
mkdir -p "$work/corpus" "$work/findings"
flags=(
  -max_total_time="$seconds"
  -timeout=120
  -max_len=16384
  -dict=fuzz/guide.dict
  -artifact_prefix="$work/findings/"
  -print_final_stats=1
)
if [ "$workers" -gt 1 ]; then
  flags+=(-fork="$workers")
fi
exec "$build/fuzz/ng2orv_fuzz" "${flags[@]}" "$work/corpus" fuzz/corpus fuzz/regressions
