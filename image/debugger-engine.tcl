# debugger-engine.tcl --
#
#	What every front end of the debugger engine needs besides the tev::
#	commands, without Tk: the call stack with each level's procedure,
#	file and line, telling the program's code from the script library's,
#	evaluating at a level of the stopped program without disturbing it,
#	and the program's own procedures. Sourced by the debugger window;
#	usable by any other front end once the engine is loaded.

namespace eval ::tevlib {
    # Directories whose code is not the program's: the interpreter's and
    # Tk's script libraries and the front end's own (this file's).
    variable ownDirs [list [file normalize [file dirname [info script]]]]
}

proc ::tevlib::libraryDirs {} {
    variable ownDirs
    set dirs $ownDirs
    foreach var {::tcl_library ::tk_library} {
        if {[info exists $var]} {
            lappend dirs [file normalize [set $var]]
        }
    }
    return $dirs
}

# Whether FILE (a normalized path) lies in one of the library directories.
proc ::tevlib::isLibraryFile {file} {
    foreach dir [libraryDirs] {
        if {$file eq $dir || [string match "$dir/*" $file]} {
            return 1
        }
    }
    return 0
}

# The levels of the stopped program, innermost first: dictionaries of
# level, proc, call, file and line (see tev::location).
proc ::tevlib::stack {} {
    set result {}
    for {set l [tev::debuglevel]} {$l >= 0} {incr l -1} {
        lappend result [dict merge [dict create level $l] [tev::location $l]]
    }
    return $result
}

# Whether the stop at LEVEL lies in code of the program: sourced from a file
# that is not the script library's.
proc ::tevlib::isProgramCode {level} {
    set file [dict get [tev::location $level] file]
    expr {$file ne "" && ![isLibraryFile $file]}
}

# Evaluates SCRIPT at LEVEL of the stopped program. Returns {code result};
# the program's errorInfo and errorCode are as they were.
proc ::tevlib::evalAt {level script} {
    set savedInfo [expr {[info exists ::errorInfo] ? $::errorInfo : ""}]
    set savedCode [expr {[info exists ::errorCode] ? $::errorCode : "NONE"}]
    set code [catch {uplevel #$level $script} result]
    set ::errorInfo $savedInfo
    set ::errorCode $savedCode
    list $code $result
}

# The value of expression EXPR at LEVEL, as {code result}.
proc ::tevlib::exprAt {level expression} {
    evalAt $level [list ::expr $expression]
}

# Sets variable NAME at LEVEL to VALUE (an array takes a key-value list).
proc ::tevlib::setVar {level name value} {
    if {[uplevel #$level [list ::array exists $name]]} {
        evalAt $level [list ::apply {{name value} {
            upvar 1 $name a
            unset a
            array set a $value
        }} $name $value]
    } else {
        evalAt $level [list ::set $name $value]
    }
}

# The procedures of the program, qualified without leading colons: not the
# engine's, the front end's, Tk's or the script library's. With ALL, every
# procedure.
proc ::tevlib::programProcs {{all 0}} {
    set result {}
    foreach name [Procs ::] {
        if {$all || [isProgramProc $name]} {
            lappend result [string range $name 2 end]
        }
    }
    lsort -unique $result
}

proc ::tevlib::Procs {namespace} {
    set result {}
    foreach name [namespace eval $namespace {::info procs}] {
        lappend result [string trimright $namespace :]::$name
    }
    foreach child [namespace children $namespace] {
        lappend result {*}[Procs $child]
    }
    return $result
}

proc ::tevlib::isProgramProc {name} {
    set ns [string trimleft [namespace qualifiers $name] :]
    set top [lindex [split $ns :] 0]
    if {$top in {tk ttk tcl msgcat tev tevlib Debugger oo zlib vfs vl4vfs stelo}} {
        return 0
    }
    if {[catch {tev::procfile $name} where]} {
        return 0
    }
    if {[dict exists $where file]} {
        return [expr {![isLibraryFile [dict get $where file]]}]
    }
    # Defined by evaluated text: the program's unless the library's own
    # global helpers.
    expr {$ns ne "" || [string range $name 2 end] ni {
        auto_load auto_import auto_execok auto_qualify auto_load_index
        unknown tclLog history pkg_mkIndex tcl_findLibrary
        tcl_wordBreakAfter tcl_wordBreakBefore tcl_endOfWord
        tcl_startOfNextWord tcl_startOfPreviousWord parray clock
    }}
}
