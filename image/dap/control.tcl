# control.tcl --
#
#	When the debugged program stops, as the editor sees it: line
#	breakpoints (file, line, condition, hit count), breakpoints on
#	procedures that need not exist yet, steps by line (in, over, out) and
#	pausing a running program.
#
#	This layer is built on the engine's single step: while the program
#	runs under the adapter, the engine stops at every command and the
#	filter below decides, in Tcl, whether the editor sees that stop. It
#	also reads the protocol input there, which is how a pause reaches a
#	program that never enters the event loop. It costs a script call per
#	command; it is meant to give way to the engine's own line breakpoints,
#	step out and halt once the engine offers them, behind the same
#	procedures (lineBreakpoints, functionBreakpoints, resume, onStop).

namespace eval ::dap::control {
    variable mode run		;# run, in, over, out
    variable origin {}		;# {level file line id} where a step began
    variable lastPlace {}	;# {level file line id} of the previous stop
    variable lines [dict create] ;# "file:line" -> {id condition hitCondition}
    variable hits [dict create]	;# id -> times reached
    variable functions [dict create] ;# qualified name -> {id condition}
    variable pauseWanted 0
    variable entry 0		;# The next stop is the program's first.
    variable stopOnEntry 0
    variable lastPoll 0
    variable stopHandler ""	;# Command prefix: reason level extra
    variable lastLevel 0
}

proc ::dap::control::start {onStopCommand entryStop} {
    variable stopHandler $onStopCommand
    variable stopOnEntry $entryStop
    variable entry 1
    variable mode run
    # A fault of the adapter at a stop is shown, not lost; the program goes
    # on.
    tev::debugproc {
	if {[catch {::dap::control::onStop}]} {
	    ::dap::control::complain
	}
    }
}

proc ::dap::control::complain {} {
    ::dap::wire::event output [list category [::dap::wire::Str console] \
	    output [::dap::wire::Str "debug adapter: $::errorInfo\n"]]
}

# Line breakpoints of one file: a list of dicts with line, condition and
# hitCondition. Replaces the file's earlier ones; returns their ids.
proc ::dap::control::lineBreakpoints {path breakpoints nextIdCommand} {
    variable lines
    set path [file normalize $path]
    foreach key [dict keys $lines $path:*] {
	dict unset lines $key
    }
    set ids {}
    foreach bp $breakpoints {
	set id [{*}$nextIdCommand]
	set line [dict get $bp line]
	set condition [expr {[dict exists $bp condition] ? [dict get $bp condition] : ""}]
	set hitCondition [expr {[dict exists $bp hitCondition] ? [dict get $bp hitCondition] : ""}]
	dict set lines $path:$line [list $id $condition $hitCondition]
	lappend ids $id
    }
    ::dap::places::know $path
    return $ids
}

# Breakpoints on procedures, by name; they take effect when a procedure of
# that name is entered, whether or not it exists yet.
proc ::dap::control::functionBreakpoints {breakpoints nextIdCommand} {
    variable functions
    set functions [dict create]
    set ids {}
    foreach bp $breakpoints {
	set id [{*}$nextIdCommand]
	set name ::[string trimleft [dict get $bp name] :]
	set condition [expr {[dict exists $bp condition] ? [dict get $bp condition] : ""}]
	dict set functions $name [list $id $condition]
	lappend ids $id
    }
    return $ids
}

proc ::dap::control::pause {} {
    variable pauseWanted 1
}

# How the program goes on from the present stop: run, in, over or out.
proc ::dap::control::resume {how} {
    variable mode $how
    variable origin
    variable lastPlace
    set origin $lastPlace
}

# Whether a condition holds at level; a failing one does not stop.
proc ::dap::control::Holds {level condition} {
    if {$condition eq ""} {
	return 1
    }
    set info [set ::errorInfo]
    set code [set ::errorCode]
    set failed [catch {uplevel #$level [list expr $condition]} value]
    set ::errorInfo $info
    set ::errorCode $code
    return [expr {!$failed && [string is true -strict $value]}]
}

proc ::dap::control::HitDue {id hitCondition} {
    variable hits
    dict incr hits $id
    set n [dict get $hits $id]
    set hitCondition [string trim $hitCondition]
    if {$hitCondition eq ""} {
	return 1
    }
    if {[regexp {^(>=|<=|==|>|<|%)?\s*(\d+)$} $hitCondition - op count]} {
	switch -- $op {
	    "" - == {return [expr {$n == $count}]}
	    >= {return [expr {$n >= $count}]}
	    <= {return [expr {$n <= $count}]}
	    > {return [expr {$n > $count}]}
	    < {return [expr {$n < $count}]}
	    % {return [expr {$count > 0 && $n % $count == 0}]}
	}
    }
    return 1
}

# Every stop of the engine under the adapter comes here.
proc ::dap::control::onStop {} {
    variable mode
    variable origin
    variable lastPlace
    variable lines
    variable functions
    variable pauseWanted
    variable entry
    variable stopOnEntry
    variable lastPoll
    variable lastLevel

    set level [tev::debuglevel]
    # The adapter's own procedures, called from the program (its channel
    # transformations, exit), are not the program's.
    if {$level > 0} {
	set name [lindex [info level $level] 0]
	if {[string match ::dap::* $name] || $name in {exit ::exit}} {
	    tev::stepInto
	    return
	}
    }
    ::dap::places::know [info script]

    set now [clock milliseconds]
    if {$now - $lastPoll >= 10} {
	set lastPoll $now
	::dap::wire::readable
	::dap::session::serveRunning
    }

    set reason ""
    set extra {}
    set entered [expr {$level > $lastLevel}]
    set lastLevel $level
    if {[tev::wasError]} {
	set reason exception
    } elseif {$entry} {
	set entry 0
	if {$stopOnEntry} {
	    set reason entry
	}
    } elseif {$pauseWanted} {
	set reason pause
    }

    set place {}
    if {$reason eq "" && ([dict size $lines] || $mode ne "run")} {
	set place [list $level {*}[::dap::places::at $level]]
	set moved [expr {[lrange $place 0 2] ne [lrange $lastPlace 0 2]}]
	lassign $place - file line
	# A line is reached when the program comes to it from another line of
	# the same or an outer level, not when a call made on it returns.
	set returned [expr {[llength $lastPlace] && $level < [lindex $lastPlace 0]}]
	if {$moved && !$returned && [dict exists $lines $file:$line]} {
	    lassign [dict get $lines $file:$line] id condition hitCondition
	    if {[Holds $level $condition] && [HitDue $id $hitCondition]} {
		set reason breakpoint
		set extra [list $id]
	    }
	}
	if {$reason eq "" && $moved && $mode ne "run"} {
	    lassign $origin olevel
	    switch -- $mode {
		in {
		    set reason step
		}
		over {
		    if {$level < $olevel || ($level == $olevel
			    && [lrange $place 1 3] ne [lrange $origin 1 3])} {
			set reason step
		    }
		}
		out {
		    if {$level < $olevel} {
			set reason step
		    }
		}
	    }
	}
	set lastPlace $place
    }
    if {$reason eq "" && $entered && [dict size $functions] && $level > 0} {
	set name [uplevel #$level {::namespace which -command [::lindex [::info level 0] 0]}]
	if {[dict exists $functions $name]} {
	    lassign [dict get $functions $name] id condition
	    if {[Holds $level $condition]} {
		set reason "function breakpoint"
		set extra [list $id]
	    }
	}
    }

    if {$reason eq ""} {
	tev::stepInto
	return
    }
    if {![llength $place]} {
	set lastPlace [list $level {*}[::dap::places::at $level]]
    }
    set pauseWanted 0
    set mode run
    variable stopHandler
    {*}$stopHandler $reason $level $extra
    # The handler has chosen the mode; the filter keeps seeing every
    # command, so that breakpoints and pausing keep working.
    tev::stepInto
}
