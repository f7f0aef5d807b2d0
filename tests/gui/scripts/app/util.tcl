# Helpers for main.tcl.
proc square {x} {
    set y [expr {$x * $x}]
    return $y
}

proc sumSquares {values} {
    set sum 0
    foreach v $values {
        incr sum [square $v]
    }
    return $sum
}

proc describe {n} {
    set text "total $n"
    return $text
}
