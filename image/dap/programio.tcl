# programio.tcl --
#
#	The debugged program's standard channels. Over stdio the protocol
#	moves onto channels of its own, so that neither the program nor the
#	processes it starts can read or write the protocol stream; what the
#	program writes to stdout and stderr becomes output events.

namespace eval ::dap::io {
    variable partial [dict create stdout "" stderr ""]
}

# Opens the protocol's own channels on the standard input and output and
# gives the program new standard channels in their place: stdin reads
# nothing, stdout goes where stderr goes (only processes the program starts
# write there directly; the program's own writes are captured). Returns
# the input and output channels of the protocol.
proc ::dap::io::takeStdio {} {
    if {[catch {open /proc/self/fd/0 {RDONLY BINARY}} in]
	    || [catch {open /proc/self/fd/1 {WRONLY BINARY}} out]} {
	error "cannot reopen the standard channels for the protocol: $in"
    }
    # A closed standard channel is replaced by the next channel opened,
    # which takes the lowest free descriptor: 0, then 1.
    close stdin
    open /dev/null r
    close stdout
    if {[catch {open /proc/self/fd/2 w}]} {
	open /dev/null w
    }
    return [list $in $out]
}

proc ::dap::io::capture {} {
    chan configure stdout -buffering line -encoding utf-8 -translation lf
    chan configure stderr -buffering none -encoding utf-8 -translation lf
    chan push stdout [list ::dap::io::transform stdout]
    chan push stderr [list ::dap::io::transform stderr]
}

proc ::dap::io::flushAll {} {
    catch {flush stdout}
    catch {flush stderr}
}

# The transformation on a captured channel: every write becomes an output
# event and nothing reaches the channel below.
proc ::dap::io::transform {category command chan args} {
    set status [tev::debugstatus]
    tev::debugstatus 0
    try {
	switch -- $command {
	    initialize {
		return {initialize finalize write}
	    }
	    write {
		set text [Decode $category [lindex $args 0]]
		if {$text ne ""} {
		    ::dap::wire::event output [list \
			    category [::dap::wire::Str $category] \
			    output [::dap::wire::Str $text]]
		}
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
