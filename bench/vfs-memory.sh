#!/bin/sh
# Peak memory of writing a 100 MB file through the database file system
# driver, and of reading it back in 64 KB pieces, against the file's size.
# Text compresses (it is stored compressed), random bytes do not.
# Usage: bench/vfs-memory.sh BUILD_DIR
set -e
build=$(cd "${1:-build}" && pwd)
korvo="$build/korvo"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
runs=3
mb=100

cat > "$work/job.tcl" <<'TCL'
lassign $argv op kind work mb
if {$kind eq "text"} {
    set piece ""
    for {set i 0} {[string length $piece] < 1048576} {incr i} {
        append piece "$i: a line of text as logs and data files have them\n"
    }
    set piece [string range $piece 0 1048575]
} else {
    set f [open /dev/urandom rb]
    set piece [read $f 1048576]
    close $f
}
vfs::vl4::Mount $work/$kind.vl $work/mnt
if {$op eq "write"} {
    set f [open $work/mnt/big w]
    fconfigure $f -translation binary
    for {set i 0} {$i < $mb} {incr i} {
        puts -nonewline $f $piece
    }
    close $f
} else {
    set f [open $work/mnt/big]
    fconfigure $f -translation binary
    set n 0
    while {[set k [string length [read $f 65536]]]} {
        incr n $k
    }
    close $f
    if {$n != $mb * 1048576} { error "read $n bytes" }
}
vfs::unmount $work/mnt
TCL

# Median peak resident size in KB of $runs runs of one job.
peak() {
    : > "$work/mem"
    for i in $(seq $runs); do
        [ "$1" = write ] && rm -f "$work/$2.vl"
        /usr/bin/time -f %M -o "$work/rss" "$korvo" "$work/job.tcl" "$1" "$2" "$work" $mb \
            2>"$work/err" || { cat "$work/err" >&2; exit 1; }
        cat "$work/rss" >> "$work/mem"
    done
    sort -n "$work/mem" | sed -n "$(( (runs + 1) / 2 ))p"
}

size=$((mb * 1024))
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
goal() { awk -v a="$1" -v b="$2" 'BEGIN { print (a / b <= 1.5 ? "met" : "**missed**") }'; }

echo "## File system driver: memory of large files"
echo
echo "Peak resident size of the whole process (ours) writing a $mb MB file through the driver into a mounted database, or reading it back in 64 KB pieces, against the file's size (peer). Text is stored compressed, random bytes as they are."
echo
echo "| workload | ours | peer | ratio | goal |"
echo "|---|---|---|---|---|"
for kind in text random; do
    w=$(peak write $kind)
    r=$(peak read $kind)
    echo "| write $mb MB of $kind, peak memory | $w KB | $size KB | $(ratio $w $size) | ratio <= 1.5: $(goal $w $size) |"
    echo "| read $mb MB of $kind, peak memory | $r KB | $size KB | $(ratio $r $size) | |"
done
