#!/bin/sh
# vl-vs-sqlite.sh BUILD_DIR -- Vellum through the vl:: commands against Tcl's
# sqlite3 package (Debian's libsqlite3-tcl) on the same million rows, both
# in one korvo process (vl-vs-sqlite.tcl loads the sqlite3 library).
# ROWS overrides the row count for a quick try.
set -e
build=$(cd "${1:-build}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
korvo="$build/korvo"
rows=${ROWS:-1000000}
sqlitelib=$(ls /usr/lib/tcltk/sqlite3/libtclsqlite3.so /usr/lib/tcltk/*/sqlite3/libtcl*sqlite3*.so 2>/dev/null | head -n 1)
[ -n "$sqlitelib" ] || { echo "vl-vs-sqlite: Tcl's sqlite3 package is missing (apt-get install libsqlite3-tcl)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Without an image the runtime's loader reads setup.tcl here; the script
# needs no library.
echo 'proc tclInit {} {}' > "$work/setup.tcl"

cd "$work"
version=$("$korvo" /dev/stdin 2>/dev/null <<TCL
load $sqlitelib Sqlite3; puts -nonewline [package present sqlite3]
TCL
)
echo "## Vellum against SQLite from Tcl"
echo
echo "The vl:: commands against Tcl's sqlite3 package ($version) on the same $rows rows of (int key, int, double, 8-character string), both in one korvo process; SQLite in one transaction with \`synchronous = OFF\` (the engine never syncs either), with an index on the key where a query needs one. Median of 3 to 51 runs, the two sides in turn."
echo
echo "| workload | ours | peer | ratio | goal |"
echo "|---|---|---|---|---|"
# Rows as they come, so that a failure keeps those before it.
"$korvo" "$root/bench/vl-vs-sqlite.tcl" "$sqlitelib" "$work" "$rows" 2> err || {
    grep -a -v '^application-specific initialization failed' err >&2; exit 1; }
