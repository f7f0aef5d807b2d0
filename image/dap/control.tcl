# control.tcl --
#
#	When the debugged program stops, as the editor sees it. The engine
#	keeps the line breakpoints (file, line, condition) and the breakpoints
#	on procedure names, steps by commands and out of procedures, halts the
#	program and runs a poll script while it runs; this layer adds what the
#	editor expects on top: hit counts, steps by lines rather than by
#	commands, and reading the protocol while the program runs, which is
#	how a pause reaches a program that never enters the event loop.

namespace eval ::dap::control {
    variable mode run		;# run, in, over, out: what the last stop chose
    variable origin {}		;# {level file line} where that step began
    variable lines [dict create] ;# normalised path -> engine handles
    variable breakpoints [dict create] ;# engine handle -> {id hitCondition}
    variable hits [dict create]	;# engine handle -> times reached
    variable pauseWanted 0
    variable entry 0		;# The next stop is the program's first.
    variable stopOnEntry 0
    variable stopHandler ""	;# Command prefix: reason level ids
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
    # Requests that arrive while the program runs are read every 10 ms.
    tev::poll 10 [list ::dap::control::poll]
}

proc ::dap::control::poll {} {
    ::dap::wire::readable
    ::dap::session::serveRunning
}

proc ::dap::control::complain {} {
    ::dap::wire::event output [list category [::dap::wire::Str console] \
	    output [::dap::wire::Str "debug adapter: $::errorInfo\n"]]
}

# Line breakpoints of one file: a list of dicts with line, condition and
# hitCondition. Replaces the file's earlier ones; returns their ids.
proc ::dap::control::lineBreakpoints {path list nextIdCommand} {
    variable lines
    variable breakpoints
    set path [file normalize $path]
    if {[dict exists $lines $path]} {
	foreach handle [dict get $lines $path] {
	    catch {tev::linebreak remove $handle}
	    dict unset breakpoints $handle
	}
    }
    set handles {}
    set ids {}
    foreach bp $list {
	set id [{*}$nextIdCommand]
	set condition [expr {[dict exists $bp condition] ? [dict get $bp condition] : ""}]
	set hitCondition [expr {[dict exists $bp hitCondition] ? [dict get $bp hitCondition] : ""}]
	set handle [tev::linebreak add $path [dict get $bp line] $condition]
	dict set breakpoints $handle [list $id $hitCondition]
	lappend handles $handle
	lappend ids $id
    }
    dict set lines $path $handles
    return $ids
}

# Breakpoints on procedures, by name; they take effect when a procedure of
# that name is entered, whether or not it exists yet.
proc ::dap::control::functionBreakpoints {list nextIdCommand} {
    variable breakpoints
    foreach handle [tev::procbreak info] {
	tev::procbreak remove $handle
	dict unset breakpoints $handle
    }
    set ids {}
    foreach bp $list {
	set id [{*}$nextIdCommand]
	set condition [expr {[dict exists $bp condition] ? [dict get $bp condition] : ""}]
	set handle [tev::procbreak add [dict get $bp name] $condition]
	dict set breakpoints $handle [list $id ""]
	lappend ids $id
    }
    return $ids
}

proc ::dap::control::pause {} {
    variable pauseWanted 1
    # Served from the event loop, the adapter runs with debugging off.
    set status [tev::debugstatus]
    tev::debugstatus 1
    tev::halt
    tev::debugstatus $status
}

# Whether a breakpoint that the engine stopped at is due by its hit count.
proc ::dap::control::HitDue {handle} {
    variable breakpoints
    variable hits
    if {![dict exists $breakpoints $handle]} {
	return 1
    }
    set hitCondition [string trim [lindex [dict get $breakpoints $handle] 1]]
    dict incr hits $handle
    set n [dict get $hits $handle]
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

# The place of a level that steps compare: {level file line}.
proc ::dap::control::Place {level} {
    return [list $level {*}[::dap::places::at $level]]
}

# Lets the program go on as mode asks, from a stop at level.
proc ::dap::control::Go {how level} {
    variable origin
    switch -- $how {
	run {tev::continue}
	in {tev::stepInto}
	over {
	    if {$level > [lindex $origin 0]} {
		# Back to the step's own frame first.
		tev::stepOut [expr {[lindex $origin 0] + 1}]
	    } else {
		tev::stepOver
	    }
	}
	out {
	    if {[lindex $origin 0] == 0} {
		tev::continue
	    } else {
		tev::stepOut [lindex $origin 0]
	    }
	}
    }
}

# How the program goes on from the present stop: run, in, over or out.
proc ::dap::control::resume {how} {
    variable mode $how
    variable origin [Place [tev::debuglevel]]
    Go $how [tev::debuglevel]
}

# Every stop of the engine under the adapter comes here.
proc ::dap::control::onStop {} {
    variable mode
    variable origin
    variable breakpoints
    variable pauseWanted
    variable entry
    variable stopOnEntry
    variable stopHandler

    set level [tev::debuglevel]
    # The adapter's own procedures, called from the program (its channel
    # transformations, exit), are not the program's.
    if {$level > 0} {
	set name [lindex [info level $level] 0]
	if {[string match ::dap::* $name] || $name in {exit ::exit}} {
	    if {$pauseWanted} {
		tev::stepInto
	    } else {
		Go $mode $level
	    }
	    return
	}
    }

    # A script of the event loop's own at global level (an after or file
    # event handler) has no source to show: a pause or a step goes on into
    # what it calls.
    if {$level == 0 && ($pauseWanted || $mode eq "in") && ![tev::wasError]
	    && [lindex [::dap::places::at 0] 0] eq ""} {
	tev::stepInto
	return
    }

    set info [tev::stopinfo]
    set why [dict get $info reason]
    set reason ""
    set ids {}
    if {[tev::wasError]} {
	set reason exception
    } elseif {$entry} {
	set entry 0
	if {$stopOnEntry} {
	    set reason entry
	}
    } elseif {$pauseWanted} {
	set reason pause
    } elseif {$why in {linebreak procbreak}} {
	set handle [dict get $info handle]
	if {[HitDue $handle]} {
	    set reason [expr {$why eq "linebreak" ? "breakpoint" : "function breakpoint"}]
	    if {[dict exists $breakpoints $handle]} {
		set ids [list [lindex [dict get $breakpoints $handle] 0]]
	    }
	}
    }
    if {$reason eq "" && $mode ne "run"} {
	set place [Place $level]
	switch -- $mode {
	    in {
		if {$place ne $origin} {
		    set reason step
		}
	    }
	    over {
		if {$level < [lindex $origin 0]
			|| ($level == [lindex $origin 0] && $place ne $origin)} {
		    set reason step
		}
	    }
	    out {
		if {$level < [lindex $origin 0]} {
		    set reason step
		}
	    }
	}
    }

    if {$reason eq ""} {
	Go $mode $level
	return
    }
    set pauseWanted 0
    set mode run
    {*}$stopHandler $reason $level $ids
}
