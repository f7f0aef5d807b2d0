#!/bin/sh
# tev-overhead.sh BUILD_DIR -- cost of the debugger hooks on loop-heavy
# scripts: the patched interpreter without the debugger extension, with it
# loaded and no stop due, against the unpatched interpreter built from the
# same source. Both run as the interpreter's own shell (BUILD_DIR/tcl/tclsh
# and the pristine tclsh), so that only the hooks differ. Each figure is the
# in-process time of the workload (median of RUNS runs, taken in turn so
# that drift hits all alike).
set -e
build=$(cd "${1:?usage: tev-overhead.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-11}
ours=$build/tcl/tclsh
extension=$build/libtevdebugger0.21.so
pristine=$(sh "$root/tests/interp/build-pristine.sh" "$build" 2>/dev/null)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Prints "name microseconds" per workload. argv: ?extension?
cat > "$tmp/work.tcl" <<'TCL'
if {[llength $argv] && [lindex $argv 0] ne ""} {
    load [lindex $argv 0] Zizadizerov
}
proc arith {n} {
    set s 0
    for {set i 0} {$i < $n} {incr i} {
        set s [expr {($s + $i * 7) % 1000003}]
        if {$i & 1} {
            incr s
        }
    }
    return $s
}
proc callee {x} {
    return [expr {$x + 1}]
}
proc calls {n} {
    set s 0
    for {set i 0} {$i < $n} {incr i} {
        set s [callee $s]
    }
    return $s
}
proc lists {n} {
    set l {}
    foreach i [lrepeat $n x] {
        lappend l [string length $i$n]
    }
    llength $l
}
foreach {name n} {arith 3000000 calls 1000000 lists 1000000} {
    $name 1000
    set t [clock microseconds]
    $name $n
    puts "$name [expr {[clock microseconds] - $t}]"
}
TCL

for i in $(seq "$runs"); do
    "$pristine" "$tmp/work.tcl" 2>/dev/null | sed 's/^/peer /' >> "$tmp/times"
    "$ours" "$tmp/work.tcl" 2>/dev/null | sed 's/^/plain /' >> "$tmp/times"
    "$ours" "$tmp/work.tcl" "$extension" 2>/dev/null | sed 's/^/ext /' >> "$tmp/times"
done

median() { # config workload
    awk -v c="$1" -v w="$2" '$1 == c && $2 == w {print $3}' "$tmp/times" | sort -n |
        awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'
}

echo "## Debugger hook overhead"
echo
echo "Time of loop-heavy workloads (ms, median of $runs) on the patched interpreter, without the debugger extension and with it loaded but no stop due, against the unpatched interpreter."
echo
echo "| workload | ours | peer | ratio |"
echo "|---|---|---|---|"
for w in arith calls lists; do
    peer=$(median peer $w)
    for c in plain ext; do
        ours=$(median $c $w)
        label="$w, hooks without extension"
        [ $c = ext ] && label="$w, extension loaded"
        awk -v l="$label" -v o="$ours" -v p="$peer" \
            'BEGIN {printf "| %s | %.1f | %.1f | %.3f |\n", l, o / 1000, p / 1000, o / p}'
    done
done
