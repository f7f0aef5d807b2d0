#!/bin/sh
# Runs every bench/*.sh (each prints a markdown section) into bench/RESULTS.md.
set -e
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/bench/RESULTS.md"
tmp=$(mktemp)
{
  echo "# Benchmark results"
  echo
  echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC') on a machine with $(nproc) cores."
  echo "Each figure is the median of several runs; the ratio (ours / peer) is the figure that counts."
  echo
} > "$tmp"
for b in "$root"/bench/*.sh; do
  [ "$(basename "$b")" = run.sh ] && continue
  echo "bench: $(basename "$b")" >&2
  if ! sh "$b" "$root/$build" >> "$tmp"; then
    echo "bench: $(basename "$b") failed" >&2
    echo "(benchmark $(basename "$b") failed in this run)" >> "$tmp"
  fi
  echo >> "$tmp"
done
mv "$tmp" "$out"
echo "bench: wrote $out"
