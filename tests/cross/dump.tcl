# dump.tcl FILE ?ASIDE?: prints every view of a database, row by row and
# value by value, in a form that does not depend on the build that reads it.
package require De4zuv
lassign $argv file aside
vl::file open d $file -readonly
if {$aside ne ""} {
    vl::file open x $aside -readonly
    vl::file aside d x
}

proc dumpView {path layout indent} {
    set n [vl::view size $path]
    puts "$indent$path: $n rows"
    for {set r 0} {$r < $n} {incr r} {
        foreach col $layout {
            if {[llength $col] == 2} {
                dumpView $path!$r.[lindex $col 0] [lindex $col 1] "$indent  "
                continue
            }
            lassign [split $col :] name type
            set v [vl::get $path!$r $name]
            if {$type eq "B"} { binary scan $v H* v }
            puts "$indent  $r $name $v"
        }
    }
}
foreach view [vl::view layout d] {
    lassign $view name layout
    dumpView d.$name $layout ""
}
