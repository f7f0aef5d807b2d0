#!/bin/sh
# Runs every bench/*.sh (each prints a markdown section) into bench/RESULTS.md.
# Usage: bench/run.sh [BUILD_DIR]   (relative to the source root, or absolute)
#
# A section's table is | workload | ours | peer | ratio | with an optional
# fifth column, goal: the goal and ": met" or ": **missed**".  Rows with a
# goal are gathered into the "Goals" table at the top, missed ones included.
set -e
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
case $build in
  /*) ;;
  *) build="$root/$build" ;;
esac
out="$root/bench/RESULTS.md"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
start=$(date +%s)

: > "$tmp/body"
for b in "$root"/bench/*.sh; do
  name=$(basename "$b")
  [ "$name" = run.sh ] && continue
  echo "bench: $name" >&2
  t0=$(date +%s)
  if sh "$b" "$build" > "$tmp/section" 2> "$tmp/err"; then
    cat "$tmp/section" >> "$tmp/body"
  else
    echo "bench: $name failed" >&2
    tail -n 20 "$tmp/err" >&2
    cat "$tmp/section" >> "$tmp/body"
    echo "(benchmark $name failed in this run)" >> "$tmp/body"
  fi
  echo "bench: $name took $(( $(date +%s) - t0 )) s" >&2
  echo >> "$tmp/body"
done

{
  echo "# Benchmark results"
  echo
  echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC') on a machine with $(nproc) cores, in $(( ($(date +%s) - start + 30) / 60 )) minutes."
  echo "Each figure is the median of several runs; the ratio (ours / peer) is the figure that counts."
  echo
  echo "## Goals"
  echo
  echo "Every row below that is held to a goal, copied from its section."
  echo
  echo "| section | workload | ours | peer | ratio | goal |"
  echo "|---|---|---|---|---|---|"
  awk '/^## / { section = substr($0, 4) }
       /^\|/ && /: (met|\*\*missed\*\*) *\|$/ { print "| " section " " $0 }' "$tmp/body"
  echo
  cat "$tmp/body"
} > "$tmp/results"
mv "$tmp/results" "$out"
echo "bench: wrote $out" >&2
