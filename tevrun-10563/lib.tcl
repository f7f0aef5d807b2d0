proc twice {x} {
    set y [expr {$x * 2}]
    incr y 0
    return $y
}
proc sum {n} {
    set s 0
    for {set i 1} {$i <= $n} {incr i} {
        incr s [twice $i]
    }
    set s
}
