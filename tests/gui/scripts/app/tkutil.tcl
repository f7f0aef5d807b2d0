# The Tk program's handler.
proc press {w} {
    incr ::presses
    $w configure -text "Pressed $::presses"
}
