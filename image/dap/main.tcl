# main.tcl --
#
#	The debug adapter: serves the Debug Adapter Protocol over the standard
#	channels (--dap) or over one connection to a port on 127.0.0.1
#	(--dap-port N; 0 picks a free port and reports it on stderr), and
#	debugs the program in this interpreter with the tev:: engine.
#
#	    tevdebugger --dap ?program ?arg ...??
#	    tevdebugger --dap-port N ?program ?arg ...??
#
#	A program named here is debugged when the launch request names none.

namespace eval ::dap {
    variable dir [file dirname [info script]]
}

proc ::dap::usage {} {
    return "usage: tevdebugger --dap ?program ?arg ...??\n       tevdebugger --dap-port port ?program ?arg ...??"
}

proc ::dap::fatal {message} {
    puts stderr "tevdebugger: $message"
    exit 2
}

proc ::dap::main {argv} {
    variable dir
    set argv [lassign $argv mode]
    set port ""
    if {$mode eq "--dap-port"} {
	if {![llength $argv]} {
	    fatal "--dap-port needs a port\n[usage]"
	}
	set argv [lassign $argv port]
	if {![string is digit -strict $port] || $port > 65535} {
	    fatal "bad port \"$port\"\n[usage]"
	}
    }
    set program ""
    if {[llength $argv]} {
	set argv [lassign $argv program]
    }

    if {[info exists ::env(TEV_DEBUGGER_LIBRARY)] && $::env(TEV_DEBUGGER_LIBRARY) ne ""} {
	load $::env(TEV_DEBUGGER_LIBRARY) Zizadizerov
    } else {
	package require zizadizerov 0.21
    }
    foreach part {wire programio places control session} {
	source [file join $dir $part.tcl]
    }

    if {$port eq ""} {
	lassign [::dap::io::takeStdio] in out
    } else {
	lassign [Accept $port] in out
    }
    ::dap::wire::attach $in $out
    ::dap::io::capture
    rename ::exit ::dap::realExit
    proc ::exit {{code 0}} {::dap::session::programExit $code}
    ::dap::session::main $program $argv
}

# Waits for one connection on 127.0.0.1 and takes it as the protocol's.
proc ::dap::Accept {port} {
    variable connection ""
    if {[catch {socket -server ::dap::Connected -myaddr 127.0.0.1 $port} server]} {
	fatal "cannot listen on 127.0.0.1:$port: $server"
    }
    set port [lindex [chan configure $server -sockname] 2]
    puts stderr "tevdebugger: listening on 127.0.0.1:$port"
    flush stderr
    vwait ::dap::connection
    close $server
    return [list $connection $connection]
}

proc ::dap::Connected {chan address port} {
    variable connection
    if {$connection ne ""} {
	close $chan
	return
    }
    set connection $chan
}

::dap::main $::argv
