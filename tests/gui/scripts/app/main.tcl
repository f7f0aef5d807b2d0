# A program of two files: main.tcl sources util.tcl and calls into it.
source [file join [file dirname [info script]] util.tcl]
set items {3 1 2}
set total [sumSquares $items]
set label [describe $total]
puts $label
