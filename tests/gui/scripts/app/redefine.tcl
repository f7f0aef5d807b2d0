# Defines a procedure, calls it, defines it anew and calls it again.
proc greet {} {
    set msg hello
    return $msg
}
set first [greet]
proc greet {} {
    set msg again
    return $msg
}
set second [greet]
puts "$first $second"
