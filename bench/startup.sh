#!/bin/sh
# Start-up from the executable's own image: build/korvo running an empty
# script against Debian's tclsh8.6, and a first Tk window from the
# debugger's image against wish8.6.
# Usage: bench/startup.sh BUILD_DIR
set -e
build=$(cd "${1:-build}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
runs=11

for tool in tclsh8.6 wish8.6 xvfb-run; do
    command -v $tool >/dev/null || { echo "startup: $tool is missing" >&2; exit 1; }
done
[ -x "$build/korvo" ] && [ -x "$build/tevdebugger" ] || {
    echo "startup: build/korvo and build/tevdebugger are needed" >&2; exit 1; }

: > "$work/empty.tcl"
# The first window: mapped, drawn, then the process ends.
cat > "$work/window.tcl" <<'TCL'
wm geometry . 200x100
pack [label .l -text "first window"]
update
exit
TCL
# The same script as the application of the debugger's executable, whose
# runtime, library and Tk stay as they are.
mkdir "$work/app"
{ echo "package require Tk"; cat "$work/window.tcl"; } > "$work/app/main.tcl"
"$build/korvo" "$root/tools/pack.tcl" -runtime "$build/tevdebugger" \
    -exclude debugger.tcl "$work/tkfirst" "$work/app"

# Median wall time (us) and median peak memory (KB) of $runs runs of a
# command; prints "us kb". Kept in a file: the Tk runs need it under
# their own X server.
cat > "$work/measure.sh" <<'SH'
measure() {
    : > "$work/times"; : > "$work/mem"
    for i in $(seq $runs); do
        start=$(date +%s%N)
        /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>"$work/err" || {
            cat "$work/err" >&2; exit 1; }
        end=$(date +%s%N)
        echo $(( (end - start) / 1000 )) >> "$work/times"
        cat "$work/rss" >> "$work/mem"
    done
    t=$(sort -n "$work/times" | sed -n "$(( (runs + 1) / 2 ))p")
    m=$(sort -n "$work/mem" | sed -n "$(( (runs + 1) / 2 ))p")
    echo "$t $m"
}
SH
. "$work/measure.sh"

# Ours and the peer in turn, so that both see the same machine.
set -- $(measure "$build/korvo" "$work/empty.tcl"); ke=$1; kem=$2
set -- $(measure tclsh8.6 "$work/empty.tcl"); te=$1; tem=$2

cat > "$work/tk.sh" <<SH
set -e
runs=$runs; work=$work
. "$work/measure.sh"
measure "$work/tkfirst"
measure wish8.6 "$work/window.tcl"
SH
set -- $(xvfb-run -a sh "$work/tk.sh"); kw=$1; kwm=$2; ww=$3; wwm=$4

ms() { awk -v t="$1" 'BEGIN { printf "%.1f ms", t / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "## Start-up"
echo
echo "Whole-process time and peak memory of starting with the script library, encodings and packages served from the executable's own image (ours) against Debian's tclsh8.6 and wish8.6 reading theirs from disk (peer)."
echo
echo "| workload | ours | peer | ratio |"
echo "|---|---|---|---|"
echo "| empty script (build/korvo vs tclsh8.6), time | $(ms $ke) | $(ms $te) | $(ratio $ke $te) |"
echo "| empty script, peak memory | ${kem} KB | ${tem} KB | $(ratio $kem $tem) |"
echo "| first Tk window (the debugger's image vs wish8.6), time | $(ms $kw) | $(ms $ww) | $(ratio $kw $ww) |"
echo "| first Tk window, peak memory | ${kwm} KB | ${wwm} KB | $(ratio $kwm $wwm) |"
