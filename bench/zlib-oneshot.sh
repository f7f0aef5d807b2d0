#!/bin/sh
# zlib-oneshot.sh BUILD_DIR -- the one-shot forms of our zlib command
# against Tcl 8.6's built-in zlib command, in one korvo process: ours in
# the main interpreter, the built-in one in a safe child interpreter, which
# the runtime's start-up leaves alone.  Both call the system's zlib.
set -e
build=$(cd "${1:-build}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
korvo="$build/korvo"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo 'proc tclInit {} {}' > "$work/setup.tcl"

cat > "$work/oneshot.tcl" <<'TCL'
lassign $argv lib
interp create -safe peer
if {[package present zlib] ne "1.1"} { load {} Zlib }
if {[package present zlib] eq [peer eval {package present zlib}]} { error "ours is not loaded" }

# 8 MB of script text (the interpreter's own library, repeated) and 1000
# pieces of 1 KB of it.
set corpus ""
foreach f [lsort [glob $lib/*.tcl $lib/*/*.tcl]] {
    set h [open $f rb]; append corpus [read $h]; close $h
}
set size [expr {8 * 1024 * 1024}]
set text [string range [string repeat $corpus [expr {$size / [string length $corpus] + 1}]] 0 $size-1]
set pieces {}
for {set i 0} {$i < 1000} {incr i} { lappend pieces [string range $text [expr {$i * 1024}] [expr {$i * 1024 + 1023}]] }
peer eval [list set text $text]
peer eval [list set pieces $pieces]
set z [zlib compress $text]
set raw [zlib deflate $text]
if {$z ne [peer eval {zlib compress $text}]} { error "compressed forms differ" }
if {[zlib decompress $z] ne $text || [peer eval [list zlib decompress $z]] ne $text} { error "round trip failed" }
peer eval [list set z $z]
peer eval [list set raw $raw]
set zp {}
foreach p $pieces { lappend zp [zlib compress $p] }
peer eval [list set zp $zp]
set procs {
    proc pieces {op} { foreach p $::pieces { zlib $op $p } }
    proc zpieces {} { foreach p $::zp { zlib decompress $p } }
}
eval $procs
peer eval $procs

proc median {list} { lindex [lsort -real $list] [expr {[llength $list] / 2}] }
set mb [expr {$size / 1048576}]
set zkb [expr {[string length $z] / 1024}]
foreach {name script} [list \
        "compress $mb MB" {zlib compress $text} \
        "deflate (raw) $mb MB" {zlib deflate $text} \
        "decompress to $mb MB ($zkb KB in)" {zlib decompress $z} \
        "inflate (raw) to $mb MB" {zlib inflate $raw} \
        "compress 1000 pieces of 1 KB" {pieces compress} \
        "decompress 1000 pieces of 1 KB" {zpieces} \
    ] {
    set a {}; set b {}
    for {set r 0} {$r < 7} {incr r} {
        set t [clock microseconds]; uplevel #0 $script; lappend a [expr {[clock microseconds] - $t}]
        set t [clock microseconds]; peer eval $script; lappend b [expr {[clock microseconds] - $t}]
    }
    set a [expr {[median $a] / 1000.0}]
    set b [expr {[median $b] / 1000.0}]
    set ratio [expr {$a / $b}]
    set goal [expr {$ratio <= 1.05 ? "ratio <= 1.05: met" : "ratio <= 1.05: **missed**"}]
    puts [format "| %s | %.1f ms | %.1f ms | %.2f | %s |" $name $a $b $ratio $goal]
}
TCL

cd "$work"
"$korvo" "$work/oneshot.tcl" "$build/third_party/tcl8.6/library" > "$work/rows" 2> "$work/err" || {
    grep -a -v '^application-specific initialization failed' "$work/err" >&2; exit 1; }
echo "## zlib one-shot compression"
echo
echo "The one-shot subcommands of our \`zlib\` command against Tcl 8.6's built-in \`zlib\` on the same data, in one korvo process (the built-in command in a safe child interpreter); both call the system's zlib, with the same settings, and produce the same bytes. Median of 7 runs, the two in turn."
echo
echo "| workload | ours | peer | ratio | goal |"
echo "|---|---|---|---|---|"
cat "$work/rows"
