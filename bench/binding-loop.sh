#!/bin/sh
# vl::loop over a million rows reading two properties, and a million
# vl::row append calls, against the same work on a list of dicts in the
# same interpreter.
# Usage: bench/binding-loop.sh BUILD_DIR
set -e
build=$(cd "${1:-build}" && pwd)
korvo="$build/korvo"
[ -x "$korvo" ] || korvo="$build/korvo-bare"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/loop.tcl" <<'TCL'
load {} De4zuv
set rows 1000000
set runs 5

proc vlAppend {n} {
    vl::view layout .b {name n:I}
    vl::view size .b 0
    for {set i 0} {$i < $n} {incr i} { vl::row append .b name n$i n $i }
}
proc vlLoop {} {
    set sum 0
    vl::loop c .b { set name [vl::get $c name]; incr sum [vl::get $c n] }
    return $sum
}
proc tclAppend {n} {
    set ::list {}
    for {set i 0} {$i < $n} {incr i} { lappend ::list [dict create name n$i n $i] }
}
proc tclLoop {} {
    set sum 0
    foreach r $::list { set name [dict get $r name]; incr sum [dict get $r n] }
    return $sum
}

# Median milliseconds of $runs runs of script.
proc median {script} {
    set times {}
    for {set k 0} {$k < $::runs} {incr k} {
        set t0 [clock microseconds]
        uplevel #0 $script
        lappend times [expr {([clock microseconds] - $t0) / 1000}]
    }
    lindex [lsort -integer $times] [expr {$::runs / 2}]
}

set va [median [list vlAppend $rows]]
set ta [median [list tclAppend $rows]]
set vl [median vlLoop]
set tl [median tclLoop]
if {[vlLoop] != [tclLoop]} { error "the two loops disagree" }

proc ratio {a b} { format %.2f [expr {double($a) / ($b > 0 ? $b : 1)}] }
puts "## Binding loop and append"
puts ""
puts "Median time of 5 runs in one interpreter: $rows `vl::row append` calls on an in-memory view (name:S, n:I) and a `vl::loop` over it reading both properties with `vl::get` (ours), against building and walking a list of $rows dicts with `lappend`/`dict create` and `foreach`/`dict get` (peer)."
puts ""
puts "| workload | ours | peer | ratio |"
puts "|---|---|---|---|"
puts "| append $rows rows | $va ms | $ta ms | [ratio $va $ta] |"
puts "| loop over $rows rows, two values each | $vl ms | $tl ms | [ratio $vl $tl] |"
TCL

"$korvo" "$work/loop.tcl" 2>"$work/err" || { grep -v '^application-specific initialization failed' "$work/err" >&2; exit 1; }
