#!/bin/sh
# viewers.sh BUILD_DIR -- blocked, ordered and group-by viewers: 1M appends
# and 100k random inserts into a blocked view against a flat view, 1M
# ordered lookups, 100k ordered inserts and counting the groups of 1M rows,
# beside the same work in SQLite through Tcl's sqlite3 package where SQL
# expresses it.  Uses BUILD_DIR/bench/vellum-viewers; in a build without
# bench/ (the engine-only one) the program is compiled against BUILD_DIR's
# engine library.
set -e
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$build/bench/vellum-viewers"
if [ ! -x "$bin" ]; then
  cmake --build "$build" --target vellum-viewers >/dev/null 2>&1 || true
fi
if [ ! -x "$bin" ]; then
  cmake --build "$build" --target vellum >/dev/null
  lib="$build/engine/libvellum.a"
  [ -f "$lib" ] || lib=$(find "$build" -name libvellum.a | head -n 1)
  [ -n "$lib" ] || { echo "viewers: no engine library in $build" >&2; exit 1; }
  bin="$build/vellum-viewers"
  ${CXX:-c++} -O2 -std=c++17 -I"$root/engine" "$root/bench/viewers.cpp" "$lib" -o "$bin"
fi

ours=$("$bin" 2>/dev/null)
tclsh=$(command -v tclsh8.6 || command -v tclsh || true)
peer=""
if [ -n "$tclsh" ] && echo 'package require sqlite3' | "$tclsh" >/dev/null 2>&1; then
  peer=$("$tclsh" "$root/bench/viewers.tcl")
fi

printf '%s\n---\n%s\n' "$ours" "$peer" | awk '
  /^---$/ { side = 1; next }
  NF == 2 { if (side) sql[$1] = $2; else own[$1] = $2 }
  # goal: the most the ratio may be, or "" for a row without one.
  function row(what, a, b, goal,   r, verdict) {
    if (a == "" || b == "") {
      verdict = goal == "" ? "" : "ratio <= " goal " (not measured): **missed**"
      printf "| %s | %s | %s | n/a | %s |\n", what, a == "" ? "n/a" : a " s", b == "" ? "n/a" : b " s", verdict
      return
    }
    r = a / b
    verdict = goal == "" ? "" : sprintf("ratio <= %s: %s", goal, r <= goal + 0 ? "met" : "**missed**")
    printf "| %s | %.3f s | %.3f s | %.2f | %s |\n", what, a, b, r, verdict
  }
  END {
    print "## Blocked, ordered and group-by viewers"
    print ""
    print "Seconds (median of 5 runs, in-memory, rows of an integer and a short text) for the engine'"'"'s viewers against a flat view or SQLite 3 through Tcl'"'"'s sqlite3 package, each SQLite workload done by one statement; ratio is ours over peer, below 1 when ours is faster. An ordered view is made on the view the user has: a flat one unless it is itself kept in blocks."
    print ""
    print "| workload | ours | peer | ratio | goal |"
    print "|---|---|---|---|---|"
    row("1M appends: blocked view vs flat view", own["append_blocked"], own["append_flat"], "1.3")
    row("1M appends: blocked view vs SQLite INSERT", own["append_blocked"], sql["append"], "")
    row("100k inserts at random positions: blocked view vs flat view", own["insert_blocked"], own["insert_flat"], "")
    row("100k inserts of random keys: ordered view on a flat base (the default) vs SQLite unique index", own["ordered_insert"], sql["ordered_insert"], "2")
    row("100k inserts of random keys: ordered view on a blocked base vs SQLite unique index", own["ordered_insert_blocked"], sql["ordered_insert"], "2")
    row("1M lookups in 1M rows, half hits: ordered view (flat base) vs SQLite unique index", own["ordered_lookup"], sql["ordered_lookup"], "1")
    row("counting groups of 1M rows, 10 keys: Counts vs GROUP BY", own["group_10"], sql["group_10"], "")
    row("counting groups of 1M rows, 1k keys: Counts vs GROUP BY", own["group_1000"], sql["group_1000"], "")
    row("counting groups of 1M rows, 1M keys: Counts vs GROUP BY", own["group_1000000"], sql["group_1000000"], "")
  }'
