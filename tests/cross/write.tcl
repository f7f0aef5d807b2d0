# write.tcl DIR: writes the same databases on any build, so that builds of
# other word sizes can compare them byte for byte and read each other's:
#   native.db   every type, nested subviews, commits that delete and reuse space
#   main.db     changes committed aside into aside.db
#   big.db      a big-endian file restructured and filled: bigendian.db, 47
#               bytes laid out as the engine tests lay out files by hand
#               (view t[v:I,s:S], one row with v = 258)
package require De4zuv
set dir [lindex $argv 0]
set here [file dirname [file normalize [info script]]]
file mkdir $dir

proc fill {tag view n} {
    for {set i 0} {$i < $n} {incr i} {
        set r [vl::view size $tag.$view]
        vl::row append $tag.$view \
            s "text $i [string repeat x [expr {$i * 37 % 300}]]" \
            i [expr {$i * 2654435761 % 4294967296 - 2147483648}] \
            l [expr {($i - 3) * 1234567890123}] \
            f [expr {$i / 8.0}] d [expr {$i * 1e-300 + $i * 3.25e17}] \
            b [binary format Iu* [lrepeat [expr {$i % 5}] $i]]
        for {set j 0} {$j < $i % 4} {incr j} {
            vl::row append $tag.$view!$r.sub x $j name "sub $i.$j"
            vl::row append $tag.$view!$r.sub!$j.deep w [expr {$i * 100 + $j}]
        }
    }
}
set layout {s i:I l:L f:F d:D b:B {sub {x:I name {deep {w:L}}}}}

vl::file open n [file join $dir native.db]
vl::view layout n.rows $layout
fill n rows 120
vl::file commit n
for {set k 0} {$k < 3} {incr k} {
    vl::row delete n.rows![expr {$k * 7}] 5
    fill n rows 9
    vl::set n.rows!3 s [string repeat "changed $k " 40] b [binary format W* {1 2 3}]
    vl::file commit n
}
vl::file close n

vl::file open m [file join $dir main.db]
vl::view layout m.rows $layout
fill m rows 40
vl::file commit m
vl::file open a [file join $dir aside.db]
vl::file aside m a
vl::set m.rows!5 i 7 s "set aside"
vl::row delete m.rows!10
fill m rows 3
vl::file commit m
vl::file close m
vl::file close a

file copy -force [file join $here bigendian.db] [file join $dir big.db]
vl::file open g [file join $dir big.db]
vl::view layout g.t {v:I s l:L d:D b:B {sub {x:I}}}
for {set i 0} {$i < 30} {incr i} {
    vl::row append g.t v $i s "big $i" l [expr {-$i * 99999999999}] d [expr {$i * 0.5}] \
        b [binary format S* [lrepeat $i 258]]
    if {$i % 3 == 0} { vl::row append g.t!$i.sub x $i }
}
vl::file commit g
vl::file close g
