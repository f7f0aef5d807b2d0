# Stepped through by the GUI tests: two procedures, a loop and an array.
proc area {w h} {
    set size [expr {$w * $h}]
    return $size
}

proc fill {name} {
    upvar 1 $name arr
    array set arr {red 1 green 2}
    set count [array size arr]
    return $count
}

set total [area 3 4]
fill colors
set again [area 5 6]
for {set i 0} {$i < 3} {incr i} {
    lappend squares [expr {$i * $i}]
}
puts "total $total again $again squares $squares"
