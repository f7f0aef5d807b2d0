#!/bin/sh
# Runs the fuzz target of the storage engine.
#   run.sh BUILD SECONDS   replays the corpus and the reproducers of fixed
#                          findings, then fuzzes for SECONDS from a fixed seed
#   run.sh BUILD 0         replays only
# The repository's corpus is never changed: the run works on a copy, and new
# findings are left in BUILD/fuzz-findings.
set -e
build=${1:?usage: run.sh BUILD SECONDS}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
target="$build/fuzz_storage"
test -x "$target" || { echo "run.sh: $target is not built" >&2; exit 1; }

# Allocations beyond 256 MB fail (the engine then refuses the input) instead
# of counting as findings; a file may well ask for millions of rows.
export ASAN_OPTIONS="allocator_may_return_null=1:max_allocation_size_mb=256:detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
limits="-rss_limit_mb=2048 -malloc_limit_mb=512 -timeout=20"

inputs="$here/corpus"
test -d "$here/regress" && inputs="$inputs $here/regress"
"$target" $limits -runs=0 $inputs

if [ "$seconds" -gt 0 ]; then
  work="$build/fuzz-corpus"
  findings="$build/fuzz-findings"
  mkdir -p "$work" "$findings"
  cp "$here"/corpus/* "$work"/
  "$target" $limits -seed=1 -max_len=65536 -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$findings/" "$work"
fi
