# word-size.tcl ROWS WORKLOAD: one timing, in microseconds, of WORKLOAD on
# ROWS rows of (int key, int, double, 8-character string), as vl-vs-sqlite.tcl
# makes them: "insert" (vl::row append, then commit) or "sort" (vl::select
# -sort on the int and on the text column).
lassign $argv rows workload
set data {}
for {set i 0} {$i < $rows} {incr i} {
    lappend data [expr {($i * 7919) % $rows}] [expr {$i % 1000}] [expr {$i * 0.5}] \
        [format %08x [expr {($i * 2654435761) & 0xffffffff}]]
}
proc insert {} {
    file delete data.vl
    vl::file open b data.vl
    vl::view layout b.t {key:I n:I d:D s}
    foreach {k n d s} $::data { vl::row append b.t key $k n $n d $d s $s }
    vl::file commit b
}
insert
if {$workload eq "insert"} {
    vl::file close b
    set t [clock microseconds]
    insert
} else {
    set t [clock microseconds]
    vl::select b.t -sort n
    vl::select b.t -sort s
}
puts [expr {[clock microseconds] - $t}]
