#!/bin/sh
# tev-overhead.sh BUILD_DIR -- cost of the debugger hooks: the patched
# interpreter without the debugger extension, with it loaded (no debugger
# attached), and with a debugger attached (a debug script registered) but no
# stop due, against the unpatched interpreter built from the same source. All
# run as the interpreter's own shell (BUILD_DIR/tcl/tclsh and the pristine
# tclsh), so that only the hooks differ. Each figure is the wall time of the
# workload inside the process (median of RUNS runs, taken in turn so that
# drift hits all alike).
set -e
build=$(cd "${1:?usage: tev-overhead.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-7}
ours=$build/tcl/tclsh
extension=$build/libtevdebugger0.21.so
pristine=$(sh "$root/tests/interp/build-pristine.sh" "$build" 2>/dev/null)/tclsh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Prints "name microseconds" per workload. argv: ?extension? ?attached?
cat > "$tmp/work.tcl" <<'TCL'
if {[llength $argv] && [lindex $argv 0] ne ""} {
    load [lindex $argv 0] Zizadizerov
    if {[lindex $argv 1] eq "attached"} {
        tev::debugproc {set ::stopped 1}
    }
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
proc incrs {n} {
    set s 0
    for {set i 0} {$i < $n} {incr i} {
        incr s 3
    }
    return $s
}
proc strings {n} {
    set l {}
    foreach i [lrepeat $n abc] {
        lappend l [string length $i$n] [string range $i 1 end] [lindex $l end]
        if {[llength $l] > 64} {
            set l [lsort [lrange $l 32 end]]
        }
    }
    llength [split [join $l ,] ,]
}
foreach {name n} {calls 1000000 incrs 10000000 strings 1000000} {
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
    "$ours" "$tmp/work.tcl" "$extension" attached 2>/dev/null | sed 's/^/attached /' >> "$tmp/times"
done

median() { # config workload
    awk -v c="$1" -v w="$2" '$1 == c && $2 == w {print $3}' "$tmp/times" | sort -n |
        awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'
}

echo "## Debugger hook overhead"
echo
echo "Wall time of loop-heavy workloads inside the process (ms, median of $runs) on the patched interpreter against the unpatched one built from the same source: without the debugger extension, with it loaded, and with a debugger attached (a debug script registered) but no stop due. Bytecode runs in a copy of the engine's loop without hooks unless a debugger is attached."
echo
echo "| workload | ours | peer | ratio | goal |"
echo "|---|---|---|---|---|"
for w in calls incrs strings; do
    peer=$(median peer $w)
    case $w in
      calls) title="1M procedure calls" ;;
      incrs) title="10M incr" ;;
      strings) title="string and list work" ;;
    esac
    for c in plain ext attached; do
        ours=$(median $c $w)
        case $c in
          plain) label="$title, hooks without extension"; goal=1.02 ;;
          ext) label="$title, extension loaded"; goal=1.10 ;;
          attached) label="$title, debugger attached, no stop due"; goal=1.10 ;;
        esac
        awk -v l="$label" -v o="$ours" -v p="$peer" -v g="$goal" 'BEGIN {
            r = o / p
            printf "| %s | %.1f | %.1f | %.3f | <= %s: %s |\n", l, o / 1000, p / 1000, r, g,
                (r <= g ? "met" : "**missed**")
        }'
    done
done
