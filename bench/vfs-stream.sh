#!/bin/sh
# Reading a compressed file through the streaming inflater channel
# (vfs::zstream) against reading the same data inflated in a native file.
# Usage: bench/vfs-stream.sh BUILD_DIR
set -e
build=$(cd "${1:-build}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
korvo="$build/korvo"
vfsdir="$root/image/lib/vfs"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
runs=7

# 20 MB of script text (the interpreter's own library, repeated), stored
# compressed as the image stores files, and inflated in a native file.
cat > "$work/gen.tcl" <<'TCL'
lassign $argv lib work
set corpus ""
foreach f [lsort [glob $lib/*.tcl $lib/*/*.tcl]] {
    set h [open $f rb]; append corpus [read $h]; close $h
}
set size [expr {20 * 1024 * 1024}]
set data [string range [string repeat $corpus [expr {$size / [string length $corpus] + 1}]] 0 $size-1]
foreach {name bytes} [list data.z [zlib compress $data] data.raw $data] {
    set h [open $work/$name wb]; puts -nonewline $h $bytes; close $h
}
TCL
# A failing step shows its errors, less the runtime's start-up note.
fail() {
    grep -v '^application-specific initialization failed' "$work/err" >&2
    exit 1
}
"$korvo" "$work/gen.tcl" "$build/third_party/tcl8.6/library" "$work" 2>"$work/err" || fail

# Reads the whole file in 64 KB pieces; $kind: z (stream channel) or raw.
cat > "$work/read.tcl" <<'TCL'
lassign $argv vfsdir work kind translation
load {} vfs
source $vfsdir/vfsUtils.tcl
source $vfsdir/vfslib.tcl
if {$kind eq "whole"} {
    # For reference: inflating the whole file at once, the floor of any
    # inflation, holding it all in memory.
    set h [open $work/data.z rb]
    set data [zlib decompress [read $h]]
    close $h
    exit [expr {[string length $data] == 0}]
}
if {$kind eq "z"} {
    set ifd [open $work/data.z rb]
    set f [vfs::zstream decompress $ifd [file size $work/data.z] [file size $work/data.raw]]
} else {
    set f [open $work/data.raw]
}
if {$translation eq "binary"} {
    fconfigure $f -translation binary
} else {
    fconfigure $f -translation auto -encoding utf-8
}
set n 0
while {[set k [string length [read $f 65536]]]} { incr n $k }
close $f
if {$n == 0} { error "nothing read" }
TCL

# Median wall time in ms and median peak memory in KB of $runs runs.
measure() {
    : > "$work/times"; : > "$work/mem"
    for i in $(seq $runs); do
        start=$(date +%s%N)
        /usr/bin/time -f %M -o "$work/rss" "$korvo" "$work/read.tcl" "$vfsdir" "$work" "$@" 2>"$work/err" || fail
        end=$(date +%s%N)
        echo $(( (end - start) / 1000000 )) >> "$work/times"
        cat "$work/rss" >> "$work/mem"
    done
    t=$(sort -n "$work/times" | sed -n "$(( (runs + 1) / 2 ))p")
    m=$(sort -n "$work/mem" | sed -n "$(( (runs + 1) / 2 ))p")
    echo "$t $m"
}

set -- $(measure z binary); zb=$1; zbm=$2
set -- $(measure raw binary); rb=$1; rbm=$2
set -- $(measure z auto); zt=$1
set -- $(measure raw auto); rt=$1
set -- $(measure whole binary); wb=$1

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "## Streamed decompression"
echo
echo "Whole-process time and peak memory of reading a 20 MB file (compressed to $(( $(stat -c %s "$work/data.z") / 1024 )) KB) in 64 KB reads through the streaming inflater channel (ours) against a native file of the inflated data (peer)."
echo
echo "| workload | ours | peer | ratio |"
echo "|---|---|---|---|"
echo "| binary read, time | ${zb} ms | ${rb} ms | $(ratio $zb $rb) |"
echo "| text read (utf-8, auto line ends), time | ${zt} ms | ${rt} ms | $(ratio $zt $rt) |"
echo "| for reference: one-shot inflate of the whole file, time | ${wb} ms | ${rb} ms | $(ratio $wb $rb) |"
echo "| binary read, peak memory | ${zbm} KB | ${rbm} KB | $(ratio $zbm $rbm) |"
