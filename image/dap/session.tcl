# session.tcl --
#
#	The debug adapter's requests and events: the editor's view of one
#	debugged program, run in this interpreter under the tev:: engine.

namespace eval ::dap::session {
    namespace import ::dap::wire::Int ::dap::wire::Str ::dap::wire::Bool

    variable phase configuring	;# configuring, running, stopped, ended
    variable launch {}		;# The launch request's arguments.
    variable launched 0
    variable configured 0
    variable program ""		;# Program and arguments from the command line.
    variable programArgs {}
    variable resumeHow ""	;# Set by a request that ends a stop.
    variable stopLevel 0
    variable refs [dict create]	;# variablesReference -> what it shows
    variable nextRef 0
    variable nextBreakpointId 0
    variable exceptionFilters {uncaught}
    variable error {}		;# {message errorInfo errorCode} of an error stop
    variable exitCode 0
    variable threadId 1
}

proc ::dap::session::Fail {message} {
    return -code error -errorcode {DAP REQUEST} $message
}

proc ::dap::session::Arg {request name {default ""}} {
    if {[dict exists $request arguments $name]} {
	return [dict get $request arguments $name]
    }
    return $default
}

proc ::dap::session::IntArg {request name {default ""}} {
    set value [Arg $request $name $default]
    if {![string is entier -strict $value]} {
	if {$value eq "" && $default eq ""} {
	    Fail "missing argument \"$name\""
	}
	Fail "argument \"$name\" is no integer: \"$value\""
    }
    return $value
}

proc ::dap::session::NeedStop {} {
    variable phase
    if {$phase ne "stopped"} {
	Fail "the program is not stopped"
    }
}

# Serves one request; a failing handler gives an error response.
proc ::dap::session::serve {request} {
    set command [dict get $request command]
    if {![regexp {^[A-Za-z]+$} $command]
	    || ![llength [info commands ::dap::session::request.$command]]} {
	::dap::wire::respond $request 0 {} "unknown request \"$command\""
	return
    }
    if {[dict exists $request arguments]
	    && [catch {dict size [dict get $request arguments]}]} {
	::dap::wire::respond $request 0 {} "the arguments of \"$command\" are no object"
	return
    }
    set info $::errorInfo
    set code $::errorCode
    if {[catch {request.$command $request} body options]} {
	if {[lrange [dict get $options -errorcode] 0 1] eq {DAP REQUEST}} {
	    ::dap::wire::respond $request 0 {} $body
	} else {
	    ::dap::wire::respond $request 0 {} "$command failed: $body"
	}
    } elseif {$body ne "-"} {
	::dap::wire::respond $request 1 $body
    }
    set ::errorInfo $info
    set ::errorCode $code
}

# Serves what has arrived while the program runs (called from the stop
# filter and from the event loop).
proc ::dap::session::serveRunning {} {
    while {[set request [::dap::wire::next]] ne ""} {
	serve $request
    }
    if {[::dap::wire::closed]} {
	finish
    }
}

# The event loop's view of the input while the program runs or waits in
# its own event loop.
proc ::dap::session::readable {} {
    set status [tev::debugstatus]
    tev::debugstatus 0
    try {
	::dap::wire::readable
	variable phase
	if {$phase eq "running"} {
	    serveRunning
	}
    } finally {
	tev::debugstatus $status
    }
}

# ---------------------------------------------------------------------
# Start and end

proc ::dap::session::main {program programArgs} {
    variable phase
    variable launched
    variable configured
    set ::dap::session::program $program
    set ::dap::session::programArgs $programArgs
    chan event $::dap::wire::in readable [list ::dap::session::readable]
    while {!($launched && $configured)} {
	::dap::wire::wait
	while {[set request [::dap::wire::next]] ne ""} {
	    serve $request
	}
	if {[::dap::wire::closed]} {
	    exit 0
	}
    }
    run
}

proc ::dap::session::run {} {
    variable launch
    variable phase running
    variable program
    variable programArgs
    set file [dict get $launch program]
    set args [dict get $launch args]
    if {[dict get $launch cwd] ne ""} {
	cd [dict get $launch cwd]
    }
    set file [file normalize $file]
    set ::argv0 $file
    set ::argv $args
    set ::argc [llength $args]
    ::dap::control::start ::dap::session::stopped [dict get $launch stopOnEntry]
    SetErrorStops $::dap::session::exceptionFilters
    set code [catch {tev::debugScript [list source $file]} result options]
    tev::debugstatus 0
    ::dap::io::flushAll
    if {$code == 1} {
	# As a shell would report it: the stack ends at the program's file.
	set info [dict get $options -errorinfo]
	set cut [string first "\n    invoked from within\n\"[list source $file]\"" $info]
	if {$cut >= 0} {
	    set info [string range $info 0 [expr {$cut - 1}]]
	}
	::dap::wire::event output [list category [Str stderr] output [Str "$info\n"]]
	programEnded 1
    }
    programEnded 0
}

# The program has ended, by its end, an uncaught error or exit.
proc ::dap::session::programEnded {code} {
    variable phase
    variable exitCode $code
    tev::debugstatus 0
    catch {tev::continue}
    catch {tev::poll 0}
    ::dap::io::flushAll
    if {$phase ne "ended"} {
	set phase ended
	::dap::wire::event exited [list exitCode [Int $code]]
	::dap::wire::event terminated
    }
    # The editor disconnects when it has seen the end; do not wait for
    # ever on one that does not.
    set deadline [expr {[clock milliseconds] + 10000}]
    while {[clock milliseconds] < $deadline} {
	::dap::wire::wait 500
	while {[set request [::dap::wire::next]] ne ""} {
	    serve $request
	}
	if {[::dap::wire::closed]} {
	    break
	}
    }
    finish $code
}

proc ::dap::session::finish {{code 0}} {
    ::dap::io::flushAll
    catch {flush $::dap::wire::out}
    ::dap::realExit $code
}

# exit called by the program.
proc ::dap::session::programExit {{code 0}} {
    tev::debugstatus 0
    if {![string is entier -strict $code]} {
	# As exit itself would complain.
	tev::debugstatus 1
	return -code error "expected integer but got \"$code\""
    }
    programEnded $code
}

# ---------------------------------------------------------------------
# Stops

# The stop filter's verdict: the editor sees this stop. Serves requests
# until one of them lets the program go on.
proc ::dap::session::stopped {reason level ids} {
    variable phase stopped
    variable resumeHow ""
    variable stopLevel $level
    variable refs [dict create]
    variable nextRef 0
    variable threadId
    variable error {}
    ::dap::io::flushAll

    set body [list reason [Str $reason] threadId [Int $threadId] allThreadsStopped true]
    if {[llength $ids]} {
	lappend body hitBreakpointIds [json::write array {*}[lmap id $ids {Int $id}]]
    }
    if {$reason eq "exception"} {
	set info $::errorInfo
	set message $info
	regexp {^(.*?)\n    (?:while executing|invoked from within|\(procedure)} $info - message
	set stack {}
	for {set l $level} {$l >= 0} {incr l -1} {
	    lassign [::dap::places::at $l] file line
	    set call [expr {$l ? [info level $l] : "global"}]
	    lappend stack "    $call ([expr {$file eq "" ? "?" : $file}] line $line)"
	}
	set stack "$info\n[join $stack \n]"
	set error [list $message $stack $::errorCode]
	lappend body description [Str $message] text [Str $stack]
    }
    ::dap::wire::event stopped $body

    while {$resumeHow eq ""} {
	::dap::wire::wait
	while {$resumeHow eq "" && [set request [::dap::wire::next]] ne ""} {
	    serve $request
	}
	if {[::dap::wire::closed]} {
	    finish
	}
    }
    set phase running
    ::dap::control::resume $resumeHow
    ::dap::wire::event continued [list threadId [Int $threadId] allThreadsContinued true]
}

# Ends the present stop once the response is out.
proc ::dap::session::Resume {request how} {
    NeedStop
    ::dap::wire::respond $request 1 [list allThreadsContinued true]
    variable resumeHow $how
    return -
}

proc ::dap::session::FrameLevel {request} {
    variable stopLevel
    set id [IntArg $request frameId]
    set level [expr {$id - 1}]
    if {$level < 0 || $level > $stopLevel} {
	Fail "no frame $id"
    }
    return $level
}

# ---------------------------------------------------------------------
# Requests

proc ::dap::session::request.initialize {request} {
    after idle {::dap::wire::event initialized}
    set filters [json::write array \
	    [json::write object filter [Str uncaught] label [Str "Uncaught errors"] \
		default true description [Str "Stop when an error is not caught by the program"]] \
	    [json::write object filter [Str all] label [Str "All errors"] \
		default false description [Str "Stop at every error where it is raised, also one the program catches"]]]
    return [list \
	supportsConfigurationDoneRequest true \
	supportsFunctionBreakpoints true \
	supportsConditionalBreakpoints true \
	supportsHitConditionalBreakpoints true \
	supportsEvaluateForHovers true \
	supportsSetVariable true \
	supportsTerminateRequest true \
	supportsExceptionInfoRequest true \
	exceptionBreakpointFilters $filters]
}

proc ::dap::session::request.launch {request} {
    variable launch
    variable launched
    variable program
    variable programArgs
    variable phase
    if {$launched} {
	Fail "the program is launched already"
    }
    set file [Arg $request program $program]
    if {$file eq ""} {
	Fail "no program to launch: give \"program\""
    }
    if {![file isfile $file]} {
	Fail "no such program: \"$file\""
    }
    set args [Arg $request args $programArgs]
    if {[catch {llength $args}]} {
	Fail "argument \"args\" is no list"
    }
    set cwd [Arg $request cwd]
    if {$cwd ne "" && ![file isdirectory $cwd]} {
	Fail "no such directory: \"$cwd\""
    }
    set stopOnEntry [Arg $request stopOnEntry false]
    if {![string is boolean -strict $stopOnEntry]} {
	Fail "argument \"stopOnEntry\" is no boolean"
    }
    set launch [dict create program $file args $args cwd $cwd \
	    stopOnEntry [string is true $stopOnEntry]]
    set launched 1
    return {}
}

proc ::dap::session::request.configurationDone {request} {
    variable configured 1
    return {}
}

proc ::dap::session::NextBreakpointId {} {
    variable nextBreakpointId
    return [incr nextBreakpointId]
}

proc ::dap::session::request.setBreakpoints {request} {
    set source [Arg $request source]
    if {![dict exists $source path] || [dict get $source path] eq ""} {
	Fail "setBreakpoints needs source.path"
    }
    set path [dict get $source path]
    set breakpoints [Arg $request breakpoints {}]
    if {![llength $breakpoints] && [llength [Arg $request lines {}]]} {
	set breakpoints [lmap line [Arg $request lines] {dict create line $line}]
    }
    foreach bp $breakpoints {
	if {[catch {dict exists $bp line} has] || !$has
		|| ![string is entier -strict [dict get $bp line]]} {
	    Fail "a breakpoint without a line number"
	}
    }
    set ids [::dap::control::lineBreakpoints $path $breakpoints ::dap::session::NextBreakpointId]
    set verified [file isfile $path]
    set out {}
    foreach bp $breakpoints id $ids {
	lappend out [json::write object id [Int $id] verified [Bool $verified] \
		line [Int [dict get $bp line]] \
		source [json::write object path [Str [file normalize $path]]]]
    }
    return [list breakpoints [json::write array {*}$out]]
}

proc ::dap::session::request.setFunctionBreakpoints {request} {
    set breakpoints [Arg $request breakpoints {}]
    foreach bp $breakpoints {
	if {[catch {dict exists $bp name} has] || !$has || [dict get $bp name] eq ""} {
	    Fail "a function breakpoint without a name"
	}
    }
    set ids [::dap::control::functionBreakpoints $breakpoints ::dap::session::NextBreakpointId]
    return [list breakpoints [json::write array {*}[lmap id $ids {
	json::write object id [Int $id] verified true
    }]]]
}

proc ::dap::session::request.setExceptionBreakpoints {request} {
    variable exceptionFilters
    set filters [Arg $request filters {}]
    foreach filter $filters {
	if {$filter ni {uncaught all}} {
	    Fail "unknown exception filter \"$filter\""
	}
    }
    set exceptionFilters $filters
    SetErrorStops $filters
    return {}
}

# Which errors stop: uncaught ones, or every one (caught or not).
proc ::dap::session::SetErrorStops {filters} {
    set all [expr {"all" in $filters}]
    tev::debugByError [expr {$all || "uncaught" in $filters}]
    tev::debugAllErrors $all
}

proc ::dap::session::request.threads {request} {
    variable threadId
    return [list threads [json::write array \
	    [json::write object id [Int $threadId] name [Str "main"]]]]
}

proc ::dap::session::request.stackTrace {request} {
    variable stopLevel
    NeedStop
    set start [IntArg $request startFrame 0]
    set count [IntArg $request levels 0]
    set frames {}
    for {set level $stopLevel} {$level >= 0} {incr level -1} {
	lassign [::dap::places::at $level] file line
	if {$level == 0} {
	    set name "global"
	} else {
	    set name [lindex [info level $level] 0]
	}
	set frame [list id [Int [expr {$level + 1}]] name [Str $name] \
		line [Int $line] column 1]
	if {$file ne ""} {
	    lappend frame source [json::write object name [Str [file tail $file]] \
		    path [Str $file]]
	} else {
	    # Code from no file (a generated body, an evaluated string): the
	    # editor fetches its text with a source request.
	    set text [lindex [tev::runplace $level] 0]
	    lappend frame source [json::write object name [Str $name] \
		    sourceReference [Ref [list text $text]] \
		    presentationHint [Str deemphasize]]
	}
	lappend frames [json::write object {*}$frame]
    }
    set total [llength $frames]
    if {$start > 0} {
	set frames [lrange $frames $start end]
    }
    if {$count > 0} {
	set frames [lrange $frames 0 [expr {$count - 1}]]
    }
    return [list stackFrames [json::write array {*}$frames] totalFrames [Int $total]]
}

proc ::dap::session::Ref {what} {
    variable refs
    variable nextRef
    dict for {id known} $refs {
	if {$known eq $what} {
	    return $id
	}
    }
    dict set refs [incr nextRef] $what
    return $nextRef
}

proc ::dap::session::request.scopes {request} {
    NeedStop
    set level [FrameLevel $request]
    set scopes {}
    if {$level > 0} {
	lappend scopes [json::write object name [Str Locals] presentationHint [Str locals] \
		variablesReference [Ref [list locals $level]] expensive false]
    }
    lappend scopes [json::write object name [Str Globals] \
	    variablesReference [Ref [list globals]] expensive false]
    return [list scopes [json::write array {*}$scopes]]
}

# A variable of the stopped program as a DAP variable: arrays and dicts
# have children.
proc ::dap::session::Variable {level name display} {
    if {[uplevel #$level [list ::array exists $name]]} {
	set n [uplevel #$level [list ::array size $name]]
	return [json::write object name [Str $display] value [Str "array ($n)"] \
		type [Str array] variablesReference [Ref [list array $level $name]] \
		namedVariables [Int $n]]
    }
    if {![uplevel #$level [list ::info exists $name]]} {
	return [json::write object name [Str $display] value [Str "(undefined)"] \
		variablesReference 0]
    }
    set value [uplevel #$level [list ::set $name]]
    return [Value $display $value [list var $level $name]]
}

proc ::dap::session::Value {display value where} {
    set ref 0
    if {[IsDict $value]} {
	set ref [Ref [list dict $where]]
    }
    return [json::write object name [Str $display] value [Str $value] \
	    variablesReference [Int $ref]]
}

# A value the program made a dict (not any list of even length).
proc ::dap::session::IsDict {value} {
    return [expr {[string match "value is a dict*" \
	    [::tcl::unsupported::representation $value]] && [dict size $value]}]
}

# The value a dict child reference stands for.
proc ::dap::session::WhereValue {where} {
    switch -- [lindex $where 0] {
	value {
	    return [lindex $where 1]
	}
	var {
	    lassign $where - level name
	    return [uplevel #$level [list ::set $name]]
	}
	element {
	    lassign $where - level name key
	    return [uplevel #$level [list ::set ${name}($key)]]
	}
	key {
	    lassign $where - parent key
	    return [dict get [WhereValue $parent] $key]
	}
    }
}

proc ::dap::session::request.variables {request} {
    variable refs
    NeedStop
    set ref [IntArg $request variablesReference]
    if {![dict exists $refs $ref]} {
	Fail "no variables with reference $ref"
    }
    set what [dict get $refs $ref]
    set out {}
    switch -- [lindex $what 0] {
	locals {
	    set level [lindex $what 1]
	    foreach name [lsort [uplevel #$level {::info vars}]] {
		lappend out [Variable $level $name $name]
	    }
	}
	globals {
	    foreach name [lsort [uplevel #0 {::info vars}]] {
		lappend out [Variable 0 ::$name $name]
	    }
	}
	array {
	    lassign $what - level name
	    foreach key [lsort -dictionary [uplevel #$level [list ::array names $name]]] {
		set value [uplevel #$level [list ::set ${name}($key)]]
		lappend out [Value $key $value [list element $level $name $key]]
	    }
	}
	dict {
	    set where [lindex $what 1]
	    dict for {key value} [WhereValue $where] {
		lappend out [Value $key $value [list key $where $key]]
	    }
	}
    }
    return [list variables [json::write array {*}$out]]
}

proc ::dap::session::request.setVariable {request} {
    variable refs
    NeedStop
    set ref [IntArg $request variablesReference]
    if {![dict exists $request arguments name] || ![dict exists $request arguments value]} {
	Fail "setVariable needs name and value"
    }
    set name [Arg $request name]
    set value [Arg $request value]
    if {![dict exists $refs $ref]} {
	Fail "no variables with reference $ref"
    }
    set what [dict get $refs $ref]
    switch -- [lindex $what 0] {
	locals - globals {
	    set level [expr {[lindex $what 0] eq "globals" ? 0 : [lindex $what 1]}]
	    if {[uplevel #$level [list ::array exists $name]]} {
		Fail "\"$name\" is an array: set its elements"
	    }
	    uplevel #$level [list ::set $name $value]
	    set where [list var $level $name]
	}
	array {
	    lassign $what - level array
	    uplevel #$level [list ::set ${array}($name) $value]
	    set where [list element $level $array $name]
	}
	dict {
	    set parent [lindex $what 1]
	    SetInDict $parent $name $value
	    set where [list key $parent $name]
	}
    }
    set shown [Value $name [WhereValue $where] $where]
    set d [json::json2dict $shown]
    return [list value [Str [dict get $d value]] \
	    variablesReference [Int [dict get $d variablesReference]]]
}

# dict set at the place a dict child reference stands for.
proc ::dap::session::SetInDict {where key value} {
    set keys [list $key]
    while {[lindex $where 0] eq "key"} {
	set keys [linsert $keys 0 [lindex $where 2]]
	set where [lindex $where 1]
    }
    switch -- [lindex $where 0] {
	var {
	    lassign $where - level name
	    uplevel #$level [list ::dict set $name {*}$keys $value]
	}
	element {
	    lassign $where - level name element
	    uplevel #$level [list ::dict set ${name}($element) {*}$keys $value]
	}
    }
}

proc ::dap::session::request.evaluate {request} {
    variable phase
    set expression [Arg $request expression]
    set context [Arg $request context repl]
    if {$phase ne "stopped"} {
	Fail "the program is not stopped"
    }
    set level 0
    if {[dict exists $request arguments frameId]} {
	set level [FrameLevel $request]
    }
    # Hovers and watches name variables, with or without their dollar.
    if {$context in {hover watch}} {
	set name [string trimleft $expression $]
	if {[regexp {^[\w:]+(\(.*\))?$} $name]
		&& ([uplevel #$level [list ::info exists $name]]
		    || [uplevel #$level [list ::array exists $name]])} {
	    set json [json::json2dict [Variable $level $name $name]]
	    return [list result [Str [dict get $json value]] \
		    variablesReference [Int [dict get $json variablesReference]]]
	}
	if {$context eq "hover"} {
	    Fail "no variable \"$name\""
	}
	set script [list ::expr $expression]
    } else {
	set script $expression
    }
    # The program's own error state stays as it was.
    set info $::errorInfo
    set code $::errorCode
    set failed [catch {uplevel #$level $script} result]
    set ::errorInfo $info
    set ::errorCode $code
    ::dap::io::flushAll
    if {$failed} {
	Fail $result
    }
    set ref 0
    if {[IsDict $result]} {
	set ref [Ref [list dict [list value $result]]]
    }
    return [list result [Str $result] variablesReference [Int $ref]]
}

proc ::dap::session::request.source {request} {
    variable refs
    set ref [IntArg $request sourceReference 0]
    if {$ref == 0 && [dict exists $request arguments source path]} {
	set path [dict get $request arguments source path]
	if {[catch {
	    set f [open $path r]
	    set text [read $f]
	    close $f
	} message]} {
	    Fail "cannot read \"$path\": $message"
	}
	return [list content [Str $text]]
    }
    if {![dict exists $refs $ref] || [lindex [dict get $refs $ref] 0] ne "text"} {
	Fail "no source with reference $ref"
    }
    return [list content [Str [lindex [dict get $refs $ref] 1]] \
	    mimeType [Str text/x-tcl]]
}

proc ::dap::session::request.exceptionInfo {request} {
    variable error
    NeedStop
    if {![llength $error]} {
	Fail "the program did not stop on an error"
    }
    lassign $error message info code
    variable exceptionFilters
    set mode [expr {"all" in $exceptionFilters ? "always" : "unhandled"}]
    return [list exceptionId [Str $code] description [Str $message] \
	    breakMode [Str $mode] \
	    details [json::write object message [Str $message] stackTrace [Str $info]]]
}

proc ::dap::session::request.continue {request} {
    Resume $request run
}
proc ::dap::session::request.next {request} {
    Resume $request over
}
proc ::dap::session::request.stepIn {request} {
    Resume $request in
}
proc ::dap::session::request.stepOut {request} {
    Resume $request out
}

proc ::dap::session::request.pause {request} {
    variable phase
    if {$phase eq "stopped"} {
	return {}
    }
    if {$phase ne "running"} {
	Fail "the program is not running"
    }
    ::dap::control::pause
    return {}
}

proc ::dap::session::request.disconnect {request} {
    ::dap::wire::respond $request 1
    finish [expr {$::dap::session::phase eq "ended" ? $::dap::session::exitCode : 0}]
}

proc ::dap::session::request.terminate {request} {
    ::dap::wire::respond $request 1
    programEnded 0
}
