#!/bin/sh
# tev-stepover.sh BUILD_DIR -- Step Over at the top level across a command
# that runs a 10M-iteration loop, against running the same script freshly
# under korvo. The debugged run loads the engine, stops at the script's
# first command, steps over it (the loop runs with stepping under way in a
# frame below) and then resumes. Each figure is the wall time of the whole
# process (median of RUNS runs, taken in turn).
set -e
build=$(cd "${1:?usage: tev-stepover.sh BUILD_DIR}" && pwd)
runs=${RUNS:-5}
korvo=$build/korvo
extension=$build/libtevdebugger0.21.so
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cat > "$tmp/loop.tcl" <<'TCL'
proc spin {n} {
    set s 0
    for {set i 0} {$i < $n} {incr i} {
        incr s $i
    }
    return $s
}
set total [spin 10000000]
set done 1
TCL

# The debugger's way of running it: stop first, Step Over, then Resume.
cat > "$tmp/debug.tcl" <<TCL
load $extension Zizadizerov
set stops 0
tev::debugproc {
    if {[incr ::stops] <= 2} {tev::stepOver}
}
tev::debugScript [list source $tmp/loop.tcl]
if {\$stops < 3} {error "expected three stops, got \$stops"}
TCL

now() { date +%s%N; }
for i in $(seq "$runs"); do
    t0=$(now); "$korvo" "$tmp/loop.tcl"; t1=$(now)
    "$korvo" "$tmp/debug.tcl"; t2=$(now)
    echo "plain $(( (t1 - t0) / 1000 ))" >> "$tmp/times"
    echo "stepover $(( (t2 - t1) / 1000 ))" >> "$tmp/times"
done

median() {
    awk -v c="$1" '$1 == c {print $2}' "$tmp/times" | sort -n |
        awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'
}
plain=$(median plain)
step=$(median stepover)

echo "## Debugger Step Over"
echo
echo "Step Over at the top level across a call that runs a 10M-iteration loop, against running the script freshly under korvo (ms, whole process, median of $runs)."
echo
echo "| workload | ours | peer | ratio | goal |"
echo "|---|---|---|---|---|"
awk -v o="$step" -v p="$plain" 'BEGIN {
    r = o / p
    printf "| Step Over a 10M-iteration loop vs plain run | %.1f | %.1f | %.3f | at most 1.5x: %s |\n", o / 1000, p / 1000, r, (r <= 1.5 ? "met" : "**missed**")
}'
