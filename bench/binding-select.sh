#!/bin/sh
# vl::select over a million rows against the same query through Tcl's
# sqlite3 package on the same data (a table without indexes, so both scan).
# Usage: bench/binding-select.sh BUILD_DIR
set -e
build=$(cd "${1:-build}" && pwd)
korvo="$build/korvo"
sqlitelib=/usr/lib/tcltk/sqlite3/libtclsqlite3.so
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The runtime's loader reads setup.tcl here; the scripts need no library.
echo 'proc tclInit {} {}' > "$work/setup.tcl"
cd "$work"

cat > gen.tcl <<'TCL'
lassign $argv sqlitelib
load $sqlitelib Sqlite3
proc text {i} {
    set word [expr {$i % 1000 == 7 ? "Special" : [lindex {red green blue yellow} [expr {$i % 4}]]}]
    return "item $i $word tag[expr {$i % 97}]"
}
vl::file open b data.vl
vl::view layout b.v {n:I s:S}
sqlite3 sq data.sqlite
sq eval {PRAGMA journal_mode = OFF; CREATE TABLE v (n INTEGER, s TEXT)}
sq eval BEGIN
for {set i 0} {$i < 1000000} {incr i} {
    set n [expr {$i % 1000}]
    set s [text $i]
    vl::row append b.v n $n s $s
    sq eval {INSERT INTO v VALUES ($n, $s)}
}
sq eval COMMIT
sq close
vl::file close b
TCL

cat > query.tcl <<'TCL'
lassign $argv sqlitelib runs
load $sqlitelib Sqlite3
vl::file open b data.vl -readonly
sqlite3 sq data.sqlite -readonly 1
# rowid - 1 is the row number, as vl::select returns it.
set queries {
    {int condition (n = 42)}
        {vl::select b.v n 42}
        {sq eval {SELECT rowid - 1 FROM v WHERE n = 42}}
    {-glob (item 12345*)}
        {vl::select b.v -glob s {item 12345*}}
        {sq eval {SELECT rowid - 1 FROM v WHERE s GLOB 'item 12345*'}}
    {-keyword (spec; LIKE at the start or after a blank)}
        {vl::select b.v -keyword s spec}
        {sq eval {SELECT rowid - 1 FROM v WHERE s LIKE 'spec%' OR s LIKE '% spec%'}}
}
proc median {list} { lindex [lsort -real $list] [expr {[llength $list] / 2}] }
foreach {name ours peer} $queries {
    # Both must find the same rows.
    if {[eval $ours] ne [eval $peer]} { error "results differ for $name" }
    set a {}
    set b {}
    for {set r 0} {$r < $runs} {incr r} {
        set t [clock microseconds]; eval $ours; lappend a [expr {[clock microseconds] - $t}]
        set t [clock microseconds]; eval $peer; lappend b [expr {[clock microseconds] - $t}]
    }
    set a [expr {[median $a] / 1000.0}]
    set b [expr {[median $b] / 1000.0}]
    puts [format "| %s, %d rows found | %.1f ms | %.1f ms | %.2f |" $name [llength [eval $ours]] $a $b [expr {$a / $b}]]
}
TCL

"$korvo" gen.tcl "$sqlitelib" >/dev/null 2>err || { cat err >&2; exit 1; }

echo "## Selection over a million rows"
echo
echo "Time of one vl::select on a 1,000,000-row view (an int and a string column) against the same query through Tcl's sqlite3 package on the same rows in a table without indexes, both in one process on files already opened (median of 7 runs)."
echo
echo "| workload | ours | peer | ratio |"
echo "|---|---|---|---|"
"$korvo" query.tcl "$sqlitelib" 7 2>err || { cat err >&2; exit 1; }
