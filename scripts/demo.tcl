# demo.tcl -- the main job: the debugger on examples/demo.tcl.
#
# With a display the window simply opens for you to use. Without one, a
# private X server is started, the program is stepped into the procedure
# tally with its array shown, a screenshot is saved, and the program is
# resumed to its end.

if {[catch {package require Tcl 8.6}] || [info commands ::auto_load] eq ""} {
    set tcl_library $env(KORVO_TEST_LIBRARY)
    set tcl_libPath [list $tcl_library [file dirname $tcl_library]]
    source [file join $tcl_library init.tcl]
    set auto_path $tcl_libPath
}
source [file join $env(KORVO_SOURCE_DIR) tests gui gui.tcl]

set example [file join $env(KORVO_SOURCE_DIR) examples demo.tcl]

if {[info exists env(DISPLAY)] && $env(DISPLAY) ne ""} {
    puts "demo: opening the debugger on $example"
    exec {*}[gui::debuggerCommand] $example >@ stdout 2>@ stderr
    exit
}

gui::startDisplay
puts "demo: no display; running [lindex [gui::debuggerCommand] 0] $example under a private Xvfb"
gui::launchIn [file dirname $example] $example
gui::stepUntil stepOver {[string match "main*" [dict get $s hlight]]}
gui::stepUntil stepInto {[lindex [dict get $s levels] 0] eq "main"}
gui::stepUntil stepOver {[string match "*tally*" [dict get $s hlight]]} 40
gui::stepUntil stepInto {[string match "tally*" [lindex [dict get $s levels] 0]]
    && "lines" in [dict get $s vars]} 60
gui::clickItem .debugFrame.varsf.listbox count
set shot [file join $gui::output debugger-stop.png]
gui::screenshot .debugFrame debugger-stop
gui::click .debugFrame.buttons.resume
lassign [gui::finish] code out err
puts -nonewline $out
puts "demo: the program ended with status $code"
puts "demo: screenshot of the stop saved in $shot"
exit $code
