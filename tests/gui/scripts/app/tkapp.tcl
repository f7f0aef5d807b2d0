# A Tk program: its button calls a procedure of another file.
source [file join [file dirname [info script]] tkutil.tcl]
set presses 0
button .go -text Go -command [list press .go]
pack .go
