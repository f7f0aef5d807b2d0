#!/bin/sh
# tev-stepover.sh BUILD_DIR -- stepping over a 10M-iteration loop at the top
# level of a script under the debugger engine (a debug script that steps
# over at every stop, as the window's Step Over does), against running the
# same script freshly under build/korvo. Whole-process wall time, median of
# RUNS runs taken in turn.
set -e
build=$(cd "${1:?usage: tev-stepover.sh BUILD_DIR}" && pwd)
runs=${RUNS:-5}
korvo=$build/korvo
extension=$build/libtevdebugger0.21.so
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cat > "$tmp/loop.tcl" <<'TCL'
set n 0
for {set i 0} {$i < 10000000} {incr i} {
    incr n
}
set done $n
TCL
# The start-up script's top level runs slower than a sourced file's: the
# same run through source, for reference.
echo "source [list $tmp/loop.tcl]" > "$tmp/sourced.tcl"
cat > "$tmp/stepper.tcl" <<'TCL'
load [lindex $argv 0] Zizadizerov
set ::stops 0
tev::debugproc {incr ::stops; tev::stepOver}
tev::debugScript [list source [lindex $argv 1]]
puts stderr "stops $::stops"
TCL

now() { date +%s%N; }
for i in $(seq "$runs"); do
    t0=$(now); "$korvo" "$tmp/loop.tcl" >/dev/null 2>&1; t1=$(now)
    echo "fresh $(( (t1 - t0) / 1000 ))" >> "$tmp/times"
    t0=$(now); "$korvo" "$tmp/sourced.tcl" >/dev/null 2>&1; t1=$(now)
    echo "sourced $(( (t1 - t0) / 1000 ))" >> "$tmp/times"
    t0=$(now); "$korvo" "$tmp/stepper.tcl" "$extension" "$tmp/loop.tcl" >/dev/null 2>"$tmp/stops"; t1=$(now)
    echo "stepped $(( (t1 - t0) / 1000 ))" >> "$tmp/times"
done
stops=$(awk '{print $2}' "$tmp/stops")

median() {
    awk -v c="$1" '$1 == c {print $2}' "$tmp/times" | sort -n |
        awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'
}

echo "## Stepping over a long loop"
echo
echo "Whole-process wall time (ms, median of $runs) of a script whose top level runs a 10M-iteration loop: stepped over under the debugger engine (a stop at each top-level command, $stops stops in all, each answered with Step Over) against running it freshly under build/korvo."
echo
echo "| workload | ours | peer | ratio | goal |"
echo "|---|---|---|---|---|"
awk -v o="$(median stepped)" -v p="$(median fresh)" 'BEGIN {
    r = o / p
    printf "| 10M-iteration loop at the top level, Step Over vs a fresh run | %.1f | %.1f | %.3f | <= 1.5: %s |\n",
        o / 1000, p / 1000, r, (r <= 1.5 ? "met" : "**missed**")
}'
awk -v o="$(median stepped)" -v p="$(median sourced)" 'BEGIN {
    printf "| the same, against a fresh run that sources the script | %.1f | %.1f | %.3f |  |\n",
        o / 1000, p / 1000, o / p
}'
