#!/bin/bash
# Kills conversions of a large guide with SIGKILL at random moments, over
# the earlier files of a run before, and counts what they leave: a mixed
# pair (the new batch file beside the earlier output, or the reverse),
# hidden files, and files that are not whole. Not a test: it reports
# counts, and a machine's speed moves them.
#
#   bench/sigkill_loop.sh PROGRAM [RUNS]
#
# PROGRAM is the converter (build/ng2orv); RUNS is 200 by default. The
# guide, about 200 MB, is made by the benchmark's generator: the program
# ng2orv_bench of a build with -DNG2ORV_BENCH=ON, looked for beside
# PROGRAM (build/bench/ng2orv_bench) unless NG2ORV_BENCH_PROGRAM names it.
# It builds nothing itself. Set SIGKILL_GUIDE to a guide to use that one
# instead, and SIGKILL_DIR to work in that directory (kept); by default a
# scratch directory under /tmp, removed at the end.
#
# A new file is told from an earlier one by its inode: each conversion
# writes the same bytes, so a file at its name that has another inode
# after the kill is the new one. A kill lands anywhere in the run, from
# its start to a little after the time one whole conversion takes.
set -u
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 PROGRAM [RUNS]" >&2
  exit 2
fi
program=$(realpath "$1")
runs=${2:-200}

if [ -n "${SIGKILL_DIR:-}" ]; then
  work=$(realpath -m "$SIGKILL_DIR")
  mkdir -p "$work" || exit 2
  keep=1
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/ng2orv-sigkill.XXXXXX") || exit 2
  keep=0
fi
cleanup() { [ "$keep" = 1 ] || rm -rf "$work"; }
trap cleanup EXIT

if [ -n "${SIGKILL_GUIDE:-}" ]; then
  guide=$(realpath "$SIGKILL_GUIDE")
else
  bench=${NG2ORV_BENCH_PROGRAM:-$(dirname "$program")/bench/ng2orv_bench}
  if [ ! -x "$bench" ]; then
    echo "no benchmark program at $bench: build with -DNG2ORV_BENCH=ON," >&2
    echo "or name it in NG2ORV_BENCH_PROGRAM, or a guide in SIGKILL_GUIDE" >&2
    exit 2
  fi
  echo "making a guide of 200 MB with $bench ..."
  "$bench" --sizes 200 --runs 1 --title-mib 0 --keep --converter "$program" \
    --dir "$work/made" > "$work/made.log" 2>&1 || {
    echo "the benchmark could not make the guide (see $work/made.log)" >&2
    keep=1
    exit 2
  }
  guide=$work/made/bench200.ng
fi
name=$(basename "$guide")
name=${name%.*}

run=$work/run
rm -rf "$run"
mkdir -p "$run" || exit 2
cd "$run" || exit 2

inode() { stat -c %i "$1" 2> /dev/null || echo none; }
size() { stat -c %s "$1" 2> /dev/null || echo 0; }

# The earlier files, and a copy of each as a whole run writes it. The
# second run is timed: it replaces earlier files, as the runs below do.
"$program" -q "$guide" > /dev/null 2>&1 || { echo "the guide does not convert" >&2; exit 2; }
start=$(date +%s.%N)
"$program" -q "$guide" > /dev/null 2>&1 || { echo "the guide does not convert" >&2; exit 2; }
end=$(date +%s.%N)
cp "$name" "$work/whole.output" && cp "$name.bat" "$work/whole.bat" || exit 2
whole_output=$(size "$name")
# The window of the kills, in microseconds: the conversion's time and a
# tenth more.
window=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%d", (e - s) * 1.1 * 1e6 }')
echo "guide $guide: $(size "$guide") bytes; output $whole_output bytes; one run $((window * 10 / 11 / 1000)) ms"

killed=0
finished=0
mixed_new_batch=0   # new NAME.bat beside the earlier NAME
mixed_new_output=0  # earlier NAME.bat beside the new NAME
hidden_runs=0
hidden_files=0
hidden_largest=0
hidden_as_large=0   # hidden files as large as the output
broken=0            # a name missing or with bytes not those of a whole run

for ((i = 1; i <= runs; i++)); do
  batch_before=$(inode "$name.bat")
  output_before=$(inode "$name")
  delay=$(( (RANDOM * 32768 + RANDOM) % (window + 1) ))
  "$program" -q "$guide" > /dev/null 2>&1 &
  pid=$!
  sleep "$(awk -v d="$delay" 'BEGIN { printf "%.6f", d / 1e6 }')"
  kill -KILL "$pid" 2> /dev/null
  wait "$pid" 2> /dev/null
  status=$?
  if [ "$status" -eq 137 ]; then
    killed=$((killed + 1))
  else
    finished=$((finished + 1))
  fi

  batch_after=$(inode "$name.bat")
  output_after=$(inode "$name")
  if [ "$batch_after" != "$batch_before" ] && [ "$output_after" = "$output_before" ]; then
    mixed_new_batch=$((mixed_new_batch + 1))
  elif [ "$batch_after" = "$batch_before" ] && [ "$output_after" != "$output_before" ]; then
    mixed_new_output=$((mixed_new_output + 1))
  fi

  left=0
  for hidden in ".$name"*.ng2orv-*; do
    [ -e "$hidden" ] || continue
    left=$((left + 1))
    bytes=$(size "$hidden")
    [ "$bytes" -gt "$hidden_largest" ] && hidden_largest=$bytes
    [ "$bytes" -eq "$whole_output" ] && hidden_as_large=$((hidden_as_large + 1))
    rm -f "$hidden"
  done
  if [ "$left" -gt 0 ]; then
    hidden_runs=$((hidden_runs + 1))
    hidden_files=$((hidden_files + left))
  fi

  if ! cmp -s "$name" "$work/whole.output" || ! cmp -s "$name.bat" "$work/whole.bat"; then
    broken=$((broken + 1))
    cp "$work/whole.output" "$name" && cp "$work/whole.bat" "$name.bat" || exit 2
  fi
  if [ $((i % 20)) -eq 0 ]; then
    echo "  $i runs: $((mixed_new_batch + mixed_new_output)) mixed, $hidden_runs with hidden files"
  fi
done

echo "runs: $runs ($killed killed, $finished done before the kill)"
echo "mixed pairs: $((mixed_new_batch + mixed_new_output))" \
  "(new $name.bat with the earlier $name: $mixed_new_batch;" \
  "earlier $name.bat with the new $name: $mixed_new_output)"
echo "runs that left hidden files: $hidden_runs ($hidden_files files, the largest $hidden_largest bytes)"
echo "hidden files as large as the output: $hidden_as_large"
echo "names missing or not whole: $broken"
