# suite-shell.tcl -- start-up script that makes an interpreter without a
# script library behave like a plain tclsh for the interpreter's own test
# suite: it sources the library from the source tree, optionally loads the
# debugger extension, then runs the named script or the commands on stdin.
#
# Environment: KORVO_SUITE_LIBRARY (the source tree's library/),
# KORVO_SUITE_EXTENSION (path of the debugger library; empty: none).

if {[info procs ::unknown] eq ""} {
    set tcl_library $env(KORVO_SUITE_LIBRARY)
    set tcl_libPath [list $tcl_library [file dirname $tcl_library]]
    set auto_path $tcl_libPath
    source [file join $tcl_library init.tcl]
}
set errorInfo ""
if {[info exists env(KORVO_SUITE_EXTENSION)] && $env(KORVO_SUITE_EXTENSION) ne ""} {
    load $env(KORVO_SUITE_EXTENSION) Zizadizerov
}

if {$argc > 0} {
    set argv0 [lindex $argv 0]
    set argv [lrange $argv 1 end]
    incr argc -1
    set tcl_interactive 0
    source $argv0
    exit 0
}

# Commands from stdin, evaluated as each one is complete.
set tcl_interactive 0
set ::tcl::suiteCommand ""
while {[gets stdin ::tcl::suiteLine] >= 0} {
    append ::tcl::suiteCommand $::tcl::suiteLine \n
    if {[info complete $::tcl::suiteCommand]} {
        if {[catch {uplevel #0 $::tcl::suiteCommand} msg] == 1} {
            puts stderr $msg
        }
        set ::tcl::suiteCommand ""
    }
}
exit 0
