# wire.tcl --
#
#	The debug adapter's transport: messages framed by Content-Length
#	headers with JSON bodies, read without blocking from an input channel
#	and written to an output channel. Whatever arrives broken is answered
#	with an error response and dropped; the stream goes on after it.

package require json
package require json::write

namespace eval ::dap::wire {
    namespace export Int Str Bool
    variable in ""
    variable out ""
    variable buffer ""		;# Bytes read and not yet framed.
    variable queue {}		;# Decoded requests waiting to be served.
    variable closed 0		;# The input reached its end.
    variable seq 0		;# Number of the last message sent.
    variable wake 0		;# Written when a request or the end arrives.

    # Limits that keep a hostile peer from making the adapter hoard memory.
    variable maxHeader 8192
    variable maxBody [expr {64 * 1024 * 1024}]
}

json::write indented 0
json::write aligned 0

proc ::dap::wire::attach {inChan outChan} {
    variable in $inChan
    variable out $outChan
    if {$in eq $out} {
	# A socket: bytes both ways (send encodes).
	chan configure $in -blocking 0 -translation binary
    } else {
	chan configure $in -blocking 0 -translation binary
	chan configure $out -blocking 1 -encoding utf-8 -translation lf
    }
    # The handler is a pure list, so that it runs as one command, never as
    # a compiled script with a stopping point of its own.
    chan event $in readable [list ::dap::wire::readable]
}

# Reads what is there. Called by the event loop, and by the running
# program's stop filter, which polls instead.
proc ::dap::wire::readable {} {
    variable in
    variable buffer
    variable closed
    variable wake
    if {$closed} {
	return
    }
    set ::dap::io::passing 1
    set failed [catch {read $in} data]
    set ::dap::io::passing 0
    if {$failed} {
	set data ""
	set closed 1
    }
    append buffer $data
    if {!$closed && [catch {eof $in} closed]} {
	set closed 1
    }
    if {$closed} {
	catch {chan event $in readable {}}
    }
    frame
    if {$closed || [string length $data]} {
	set wake 1
    }
}

# Cuts complete messages off the buffer.
proc ::dap::wire::frame {} {
    variable buffer
    variable maxHeader
    variable maxBody
    while 1 {
	set end [string first "\r\n\r\n" $buffer]
	if {$end < 0} {
	    if {[string length $buffer] > $maxHeader} {
		set buffer ""
		complain "a header longer than $maxHeader bytes"
	    }
	    return
	}
	set header [string range $buffer 0 [expr {$end - 1}]]
	set length ""
	set problem ""
	foreach line [split $header \n] {
	    set line [string trimright $line \r]
	    if {$line eq ""} {
		continue
	    }
	    if {![regexp {^([^:]+):\s*(.*?)\s*$} $line - name value]} {
		set problem "a header line without a colon"
		break
	    }
	    if {[string equal -nocase $name Content-Length]} {
		if {![string is digit -strict $value] || [string length $value] > 12} {
		    set problem "a Content-Length that is no number"
		    break
		}
		set length [scan $value %lld]
	    }
	}
	if {$problem eq "" && $length eq ""} {
	    set problem "a header without Content-Length"
	}
	if {$problem eq "" && $length > $maxBody} {
	    set problem "a body longer than $maxBody bytes"
	}
	if {$problem ne ""} {
	    set buffer [string range $buffer [expr {$end + 4}] end]
	    complain $problem
	    continue
	}
	set start [expr {$end + 4}]
	if {[string length $buffer] < $start + $length} {
	    return
	}
	set body [string range $buffer $start [expr {$start + $length - 1}]]
	set buffer [string range $buffer [expr {$start + $length}] end]
	decode $body
    }
}

proc ::dap::wire::decode {body} {
    variable queue
    if {[catch {encoding convertfrom utf-8 $body} text]} {
	complain "a body that is not UTF-8"
	return
    }
    if {[string index [string trimleft $text] 0] ne "\{"} {
	complain "a body that is no JSON object"
	return
    }
    if {[catch {json::json2dict $text} message]} {
	complain "bad JSON: $message"
	return
    }
    if {[catch {dict size $message}]} {
	complain "a body that is no JSON object"
	return
    }
    set seq 0
    if {[dict exists $message seq]} {
	set seq [dict get $message seq]
    }
    set command ""
    if {[dict exists $message command]} {
	set command [dict get $message command]
    }
    if {![string is entier -strict $seq]} {
	complain "a message whose seq is no integer" 0 $command
	return
    }
    if {![dict exists $message type] || [dict get $message type] ne "request"} {
	complain "a message that is no request" $seq $command
	return
    }
    if {$command eq ""} {
	complain "a request without a command" $seq
	return
    }
    lappend queue $message
}

# An error response to a message that could not be taken as a request.
proc ::dap::wire::complain {what {seq 0} {command ""}} {
    respond [dict create seq $seq command $command] 0 {} "malformed message: $what"
}

# The next request, or an empty string when none is waiting.
proc ::dap::wire::next {} {
    variable queue
    if {![llength $queue]} {
	return ""
    }
    set queue [lassign $queue request]
    return $request
}

proc ::dap::wire::pending {} {
    variable queue
    return [llength $queue]
}

proc ::dap::wire::closed {} {
    variable closed
    variable queue
    return [expr {$closed && ![llength $queue]}]
}

# Waits in the event loop for a request or the end of the input, at most
# ms milliseconds when given.
proc ::dap::wire::wait {{ms ""}} {
    variable wake
    variable queue
    variable closed
    if {[llength $queue] || $closed} {
	return
    }
    if {$ms ne ""} {
	set timer [after $ms [list set ::dap::wire::wake 0]]
    }
    vwait ::dap::wire::wake
    if {$ms ne ""} {
	after cancel $timer
    }
}

# A message framed for the output: its header and body, as text.
proc ::dap::wire::message {type fields} {
    variable seq
    set body [json::write object seq [incr seq] type [json::write string $type] {*}$fields]
    return "Content-Length: [string length [encoding convertto utf-8 $body]]\r\n\r\n$body"
}

proc ::dap::wire::send {type fields} {
    variable out
    variable in
    set text [message $type $fields]
    # The program's stdout may be the protocol's channel: what the program
    # left in its buffer leaves first, as output events; then these writes
    # pass beneath unchanged.
    if {$out ne $in} {
	catch {flush $out}
    }
    set ::dap::io::passing 1
    if {[catch {
	# A socket serves both ways and reads without blocking; each message
	# is written whole.
	if {$out eq $in} {
	    chan configure $out -blocking 1
	    puts -nonewline $out [encoding convertto utf-8 $text]
	    flush $out
	    chan configure $out -blocking 0
	} else {
	    # The program may have configured its stdout in its own way.
	    set config [chan configure $out]
	    chan configure $out -encoding utf-8 -translation lf -blocking 1
	    puts -nonewline $out $text
	    flush $out
	    chan configure $out -encoding [dict get $config -encoding] \
		    -translation [dict get $config -translation] \
		    -blocking [dict get $config -blocking]
	}
    }]} {
	# The peer has gone: nothing is left to serve.
	variable closed 1
    }
    set ::dap::io::passing 0
}

# Response to request; body is a list of keys and encoded JSON values.
proc ::dap::wire::respond {request ok {body {}} {message ""}} {
    set fields [list request_seq [Int [dict get $request seq]] \
	    success [expr {$ok ? "true" : "false"}] \
	    command [json::write string [dict get $request command]]]
    if {!$ok} {
	lappend fields message [json::write string $message]
	if {![llength $body]} {
	    set body [list error [json::write object id [Int 1] \
		    format [json::write string $message] showUser false]]
	}
    }
    if {[llength $body]} {
	lappend fields body [json::write object {*}$body]
    }
    send response $fields
}

proc ::dap::wire::event {name {body {}}} {
    set fields [list event [json::write string $name]]
    if {[llength $body]} {
	lappend fields body [json::write object {*}$body]
    }
    send event $fields
}

# JSON encodings of Tcl values.
proc ::dap::wire::Int {value} {
    if {[string is entier -strict $value]} {
	return [expr {$value}]
    }
    return 0
}
proc ::dap::wire::Str {value} {
    return [json::write string $value]
}
proc ::dap::wire::Bool {value} {
    return [expr {$value ? "true" : "false"}]
}
