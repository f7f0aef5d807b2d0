# programio.tcl --
#
#	The debugged program's standard channels. Over stdio the protocol
#	moves onto channels of its own, so that neither the program nor the
#	processes it starts can read or write the protocol stream; what the
#	program writes to stdout and stderr becomes output events.

namespace eval ::dap::io {
    variable partial [dict create stdout "" stderr ""]
    variable passing 0		;# The protocol itself is reading or writing.
    variable inPlace 0		;# The protocol is written to stdout.
}

# Over stdio the protocol keeps the standard channels and the program
# shares them through transformations: what it writes to stdout leaves as
# output events, framed like every other message, and what it would read
# from stdin is handed to the protocol, so that it reads nothing. Processes
# that the program starts inherit the descriptors themselves: programs
# that run commands reading stdin or writing to stdout directly are better
# debugged over --dap-port.
proc ::dap::io::takeStdio {} {
    chan push stdin [list ::dap::io::transform stdin]
    variable inPlace 1
    return [list stdin stdout]
}

proc ::dap::io::capture {} {
    chan configure stdout -buffering none -encoding utf-8 -translation lf
    chan configure stderr -buffering none -encoding utf-8 -translation lf
    chan push stdout [list ::dap::io::transform stdout]
    chan push stderr [list ::dap::io::transform stderr]
}

proc ::dap::io::flushAll {} {
    catch {flush stdout}
    catch {flush stderr}
}

# The transformation on a standard channel of the program.
proc ::dap::io::transform {category command chan args} {
    variable passing
    set status [tev::debugstatus]
    tev::debugstatus 0
    try {
	switch -- $command {
	    initialize {
		if {$category eq "stdin"} {
		    return {initialize finalize read}
		}
		return {initialize finalize write}
	    }
	    read {
		if {$passing} {
		    return [lindex $args 0]
		}
		append ::dap::wire::buffer [lindex $args 0]
		return ""
	    }
	    write {
		set data [lindex $args 0]
		if {$passing} {
		    return $data
		}
		set text [Decode $category $data]
		if {$text eq ""} {
		    return ""
		}
		set fields [list category [::dap::wire::Str $category] \
			output [::dap::wire::Str $text]]
		variable inPlace
		if {$category eq "stdout" && $inPlace} {
		    # Beneath lies the protocol: the event goes down in place
		    # of the text.
		    return [encoding convertto utf-8 [::dap::wire::message event \
			    [list event [::dap::wire::Str output] body [json::write object {*}$fields]]]]
		}
		::dap::wire::event output $fields
		return ""
	    }
	}
	return ""
    } finally {
	tev::debugstatus $status
    }
}

# UTF-8 text of the bytes, keeping back a character cut at their end.
proc ::dap::io::Decode {category bytes} {
    variable partial
    set bytes [dict get $partial $category]$bytes
    set n [string length $bytes]
    set keep 0
    # A lead byte among the last three whose sequence is not complete.
    for {set i 1} {$i <= 3 && $i <= $n} {incr i} {
	binary scan [string index $bytes end-[expr {$i - 1}]] cu byte
	if {($byte & 0xC0) == 0x80} {
	    continue
	}
	if {$byte >= 0xC0} {
	    set need [expr {$byte >= 0xF0 ? 4 : ($byte >= 0xE0 ? 3 : 2)}]
	    if {$need > $i} {
		set keep $i
	    }
	}
	break
    }
    set cut [expr {$n - $keep}]
    dict set partial $category [string range $bytes $cut end]
    return [encoding convertfrom utf-8 [string range $bytes 0 [expr {$cut - 1}]]]
}
