# tevdebugger.tcl -- stands in for the packed debugger executable until the
# image carries Tk and the engine:
#
#	build/korvo tests/gui/tevdebugger.tcl ?script.tcl?
#
# It gives the runtime the interpreter's script library from the source
# tree, loads the system's Tk and the engine built next to the runtime (or
# the one TEV_DEBUGGER_LIBRARY names), and then starts the debugger window
# as main.tcl does.

set korvoSource [file normalize [file join [file dirname [info script]] .. ..]]

if {[info commands ::auto_load] eq ""} {
    if {[info exists env(KORVO_TEST_LIBRARY)]} {
        set tcl_library $env(KORVO_TEST_LIBRARY)
    } else {
        set tcl_library [file join $korvoSource build third_party tcl8.6 library]
    }
    set tcl_libPath [list $tcl_library [file dirname $tcl_library]]
    source [file join $tcl_library init.tcl]
    set auto_path $tcl_libPath
}

if {[package provide Tk] eq ""} {
    set tk_library /usr/share/tcltk/tk8.6
    load $env(KORVO_TK_LIBRARY) Tk
}

if {![info exists env(TEV_DEBUGGER_LIBRARY)]} {
    set env(TEV_DEBUGGER_LIBRARY) \
        [file join [file dirname [info nameofexecutable]] libtevdebugger0.21.so]
}

unset korvoSource
source [file join [file dirname [info script]] .. .. image debugger.tcl]
