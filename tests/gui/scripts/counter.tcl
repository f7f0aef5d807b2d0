proc run {} {
    Counter c 40
    c bump 2
    puts "value [c bump 1]"
    c fail
}
package require Itcl
itcl::class Counter {
    variable n 0
    constructor {start} {
        set n $start
    }
    method bump {by} {
        set step $by
        incr n $step
    }
    method fail {} {
        error "broken at $n"
    }
}
run
