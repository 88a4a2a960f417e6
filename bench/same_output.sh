#!/bin/bash
# Converts each guide with two builds of the converter, each in a scratch
# directory of its own, and compares everything they leave: the output
# file, the batch file, standard output, standard error and the exit
# status. A change made for speed must leave all of it as it was.
#
#   bench/same_output.sh OLD_BINARY NEW_BINARY GUIDE.ng...
#
# Prints one line per guide that differs (with the directory kept for a
# look) and a count at the end; exits 1 when any guide differs.
set -u
if [ $# -lt 3 ]; then
  echo "usage: $0 OLD_BINARY NEW_BINARY GUIDE.ng..." >&2
  exit 2
fi
old=$(realpath "$1")
new=$(realpath "$2")
shift 2

same=0
differ=0
for guide in "$@"; do
  path=$(realpath "$guide")
  work=$(mktemp -d "${TMPDIR:-/tmp}/ng2orv-same.XXXXXX") || exit 2
  mkdir "$work/old" "$work/new" || exit 2
  for side in old new; do
    binary=$old
    [ "$side" = new ] && binary=$new
    (cd "$work/$side" && { "$binary" "$path" > stdout 2> stderr; echo $? > status; })
  done
  if diff -r "$work/old" "$work/new" > /dev/null; then
    same=$((same + 1))
    rm -rf "$work"
  else
    differ=$((differ + 1))
    echo "differs: $guide (see $work)"
  fi
done
echo "$same same, $differ different"
[ "$differ" -eq 0 ]
