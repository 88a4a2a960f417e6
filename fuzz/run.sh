#!/usr/bin/env bash
# Fuzzes the converter, first with the raw target from the saved corpus and
# the regression cases, then with the structured target:
#
#   fuzz/run.sh [SECONDS [WORKERS]]     (defaults: 75 seconds each, 1 worker)
#
# Builds both targets with clang (the preset "fuzzing") in build-fuzz
# (NG2ORV_FUZZ_BUILD to change) and keeps the inputs they find in
# build-fuzz/fuzz-work, where the next run starts from. The first broken
# property or sanitizer report stops the run and leaves its input in
# build-fuzz/fuzz-work/findings/. The verdict on slowness is the targets'
# work bound, not a clock: the per-input timeout is far above the slowest
# run and stops a true hang only.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-75}
workers=${2:-1}
build=${NG2ORV_FUZZ_BUILD:-build-fuzz}

cmake --preset fuzzing -B "$build" >/dev/null
cmake --build "$build" -j --target ng2orv_fuzz ng2orv_fuzz_built >/dev/null

work="$build/fuzz-work"
mkdir -p "$work/corpus" "$work/built-corpus" "$work/findings"
flags=(
  -max_total_time="$seconds"
  -timeout=120
  -artifact_prefix="$work/findings/"
  -print_final_stats=1
)
if [ "$workers" -gt 1 ]; then
  flags+=(-fork="$workers")
fi

echo "== raw target: ${seconds}s"
"$build/fuzz/ng2orv_fuzz" "${flags[@]}" -max_len=16384 -dict=fuzz/guide.dict \
  "$work/corpus" fuzz/corpus fuzz/regressions
echo "== structured target: ${seconds}s"
"$build/fuzz/ng2orv_fuzz_built" "${flags[@]}" -max_len=4096 "$work/built-corpus"
