# An error that nothing catches.
proc check {value} {
    if {$value > 2} {
        error "value $value is too large"
    }
    return $value
}

foreach v {1 2 3} {
    check $v
}
puts "not reached"
