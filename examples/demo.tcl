# A small program to step through: procedures, loops, an array, a caught
# error and a procedure worth a breakpoint.

proc fib {n} {
    if {$n < 2} {
        return $n
    }
    expr {[fib [expr {$n - 1}]] + [fib [expr {$n - 2}]]}
}

proc tally {words} {
    array set count {}
    foreach w $words {
        incr count($w)
    }
    set lines {}
    foreach w [lsort [array names count]] {
        lappend lines [format "%-6s %d" $w $count($w)]
    }
    return $lines
}

proc risky {x} {
    if {$x == 0} {
        error "cannot divide by zero"
    }
    expr {100 / $x}
}

# Everything runs inside a procedure, so that the caught error is caught in a
# procedure frame and the debugger does not stop on it.
proc main {} {
    for {set i 0} {$i < 8} {incr i} {
        lappend series [fib $i]
    }
    puts "fib: $series"

    foreach line [tally {tcl vellum tcl debugger tcl vellum}] {
        puts $line
    }

    foreach x {5 0 4} {
        if {[catch {risky $x} result]} {
            puts "risky $x failed: $result"
        } else {
            puts "risky $x = $result"
        }
    }
}

main
