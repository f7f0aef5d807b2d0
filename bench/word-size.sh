#!/bin/sh
# word-size.sh BUILD_DIR -- the 32-bit korvo (BUILD32, default build-32 beside
# BUILD_DIR, made by make check-32) against the 64-bit one on the insert and
# sort workloads of vl-vs-sqlite, each run in a fresh process, the two in turn.
# ROWS overrides the row count.
set -e
build=$(cd "${1:-build}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
build32=${BUILD32:-$(dirname "$build")/build-32}
rows=${ROWS:-200000}
runs=5
echo "## 32-bit against 64-bit"
echo
if [ ! -x "$build32/korvo" ]; then
  echo "No 32-bit build in $build32 (make check-32 makes one): nothing measured."
  exit 0
fi
echo "The 32-bit \`korvo\` (ours) against the 64-bit one (peer) on the insert and sort workloads of the SQLite comparison, $rows rows, each timing a fresh process; median of $runs, the two in turn."
echo
echo "| workload | ours | peer | ratio |"
echo "|---|---|---|---|"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
median() { tr ' ' '\n' | sort -n | sed -n "$(( (runs + 1) / 2 ))p"; }
for w in insert sort; do
  a=""; b=""
  i=0
  while [ $i -lt $runs ]; do
    a="$a $("$build32/korvo" "$root/bench/word-size.tcl" "$rows" "$w")"
    b="$b $("$build/korvo" "$root/bench/word-size.tcl" "$rows" "$w")"
    i=$((i + 1))
  done
  ma=$(echo $a | median); mb=$(echo $b | median)
  awk -v w="$w" -v a="$ma" -v b="$mb" 'BEGIN { printf "| %s | %.1f ms | %.1f ms | %.2f |\n", w, a / 1000, b / 1000, a / b }'
done
