# Runs until it is halted and told to stop.
proc spin {} {
    set n 0
    while {![info exists ::stop]} {
        incr n
    }
    return $n
}
set count [spin]
puts "spun [expr {$count > 0}]"
