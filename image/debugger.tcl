# debugger.tcl --
#
#	The TEV Base Debugger: a Tk window over the tev:: debugger engine. With
#	one script named on the command line it runs that script under its
#	control and opens at the first stop; otherwise it opens an idle window
#	from which "Debug File" starts a script. A second window sets
#	breakpoints on procedures.

package require Tk

# The packaged engine is the only native code loaded by default. Developers
# point TEV_DEBUGGER_LIBRARY at a freshly built library to use that instead;
# a library is never picked up from the current directory.
if {[info exists ::env(TEV_DEBUGGER_LIBRARY)] && $::env(TEV_DEBUGGER_LIBRARY) ne ""} {
    load $::env(TEV_DEBUGGER_LIBRARY) Zizadizerov
} else {
    package require zizadizerov 0.21
}

namespace eval Debugger {
    variable mainWindow ""
    variable debugSync ""
    variable breakpointsWindow ""
    variable notHideDebugger 0
    variable bmethods {}
    # selectedLevel and debugMode are set when first needed.

    variable title "TEV Base Debugger"
    variable errorTitle "Error was occured : TEV Base Debugger"
}

# A stop of the engine: show where the program stands and serve the window
# until a button ends the stop. Scripts from the window run here, inside the
# stop, so that the engine's stop context is valid for them.
proc Debugger::zizAdizerov {} {
    if {[Views::skipStop]} return
    variable debugMode 1
    variable mainWindow
    variable debugSync
    variable title
    variable errorTitle

    # A program that destroyed the main window took the toolkit with it:
    # there is nothing to show, and it runs on.
    if {![tkAlive]} return

    set dlevel [tev::debuglevel]
    InitGUIThenNeeded

    set levels $mainWindow.levelf.listbox
    for {set l $dlevel} {$l >= 1} {incr l -1} {
        $levels insert end [lindex [info level $l] 0]
    }
    $levels insert end "global level"

    $mainWindow.vartext delete 1.0 end
    if {[tev::wasError]} {
        $mainWindow.vartext insert end $::errorInfo
        wm title $mainWindow $errorTitle
    } else {
        wm title $mainWindow $title
    }
    showDebugPlace $dlevel
    Views::atStop $dlevel

    while 1 {
        update idletasks
        vwait [namespace current]::debugSync
        # A button's script ends with break, which ends the stop.
        eval $debugSync
    }
    Views::running
}

proc Debugger::showDebugPlace {level} {
    variable selectedLevel $level
    variable mainWindow

    lassign [tev::runplace $level] text offset length
    set t $mainWindow.procTextFrame.text
    $t delete 1.0 end
    $t insert end $text
    $t tag add hlight "1.0 + $offset chars" "1.0 + [expr {$offset + $length}] chars"
    $t see "1.0 + $offset chars"

    set vars $mainWindow.varsf.listbox
    $vars delete 0 end
    foreach name [lsort [uplevel #$level {::info vars}]] {
        $vars insert end $name
    }
    Views::showPlace $level
}

proc Debugger::InitGUIThenNeeded {} {
    variable mainWindow
    variable title

    if {$mainWindow ne "" && [winfo exists $mainWindow]} {
        $mainWindow.levelf.listbox delete 0 end
        $mainWindow.varsf.listbox delete 0 end
        foreach b {stepInto stepOver resume} {
            $mainWindow.buttons.$b configure -state normal
        }
        wm deiconify $mainWindow
        return
    }

    set w .debugFrame
    set mainWindow $w
    toplevel $w
    wm title $w $title
    # The main window belongs to the program under debugging: its state
    # is left to the program.

    menu $w.mb -tearoff 0
    $w.mb add cascade -label "Debugger" -underline 0 -menu $w.mb.file
    menu $w.mb.file -tearoff 0
    $w.mb.file add command -label "Debug File" -command Debugger::debuggFile
    $w.mb.file add command -label "Breakpoints" \
        -command Debugger::startBreakpointsBrowser
    if {$::tcl_platform(platform) eq "windows"} {
        $w.mb.file add command -label "Console" -command {console show}
    }
    $w.mb.file add command -label "Info" -command Debugger::displayInfo
    $w configure -menu $w.mb

    ScrolledWidget $w.levelf listbox -height 5 -exportselection 0
    ScrolledWidget $w.varsf listbox -height 8 -exportselection 0
    text $w.vartext -width 50 -height 8
    frame $w.buttons
    foreach {b label} {stepInto "Step Into" stepOver "Step Over" resume "Resume"} {
        button $w.buttons.$b -text $label \
            -command Debugger::invoke[string toupper $b 0]
        pack $w.buttons.$b -side left
    }
    ScrolledWidget $w.procTextFrame text -height 15
    $w.procTextFrame.text tag configure hlight -background yellow

    grid $w.levelf -column 0 -row 0 -columnspan 2 -sticky nsew
    grid $w.varsf -column 0 -row 1 -sticky nsew
    grid $w.vartext -column 1 -row 1 -sticky nsew
    grid $w.buttons -column 0 -row 2 -columnspan 2 -sticky w
    grid $w.procTextFrame -column 0 -row 3 -columnspan 2 -sticky nsew
    grid rowconfigure $w 0 -weight 1
    grid rowconfigure $w 3 -weight 1
    grid columnconfigure $w 0 -weight 1

    bind $w.levelf.listbox <<ListboxSelect>> Debugger::selectLevel
    bind $w.varsf.listbox <<ListboxSelect>> Debugger::selectVar
    wm protocol $w WM_DELETE_WINDOW Debugger::closeWindow
    Views::build $w
}

# Frame FRAME holding a widget of class KIND named FRAME.<kind> (listbox or
# text) with a vertical scroll bar FRAME.scroll at its right.
proc Debugger::ScrolledWidget {frame kind args} {
    frame $frame
    set widget $frame.$kind
    $kind $widget {*}$args -yscrollcommand [list $frame.scroll set]
    scrollbar $frame.scroll -takefocus 0 -command [list $widget yview]
    pack $frame.scroll -side right -fill y
    pack $widget -side left -fill both -expand 1
    return $widget
}

proc Debugger::selectLevel {} {
    variable debugMode
    variable mainWindow
    variable debugSync
    if {!$debugMode} return
    set index [$mainWindow.levelf.listbox curselection]
    if {$index eq ""} return
    set debugSync [list showDebugPlace [expr {[tev::debuglevel] - $index}]]
}

proc Debugger::selectVar {} {
    variable debugMode
    variable mainWindow
    variable debugSync
    if {!$debugMode} return
    set vars $mainWindow.varsf.listbox
    set index [$vars curselection]
    if {$index eq ""} return
    set debugSync [list showVarValue [$vars get $index]]
}

proc Debugger::showVarValue {var} {
    variable selectedLevel
    variable mainWindow
    # A listed variable may have no value (declared, or linked to nothing):
    # show why instead of ending the stop.
    if {[uplevel #$selectedLevel [list ::array exists $var]]} {
        set value [uplevel #$selectedLevel [list ::array get $var]]
    } elseif {[catch {uplevel #$selectedLevel [list ::set $var]} value]} {
        set value "(no value: $value)"
    }
    $mainWindow.vartext delete 1.0 end
    $mainWindow.vartext insert end $value
}

proc Debugger::endDebugging {} {
    variable debugMode 0
    variable notHideDebugger
    variable mainWindow
    if {![tkAlive] || $mainWindow eq "" || ![winfo exists $mainWindow]} return
    if {$notHideDebugger == 1} {
        $mainWindow.levelf.listbox delete 0 end
        $mainWindow.varsf.listbox delete 0 end
        $mainWindow.procTextFrame.text delete 1.0 end
        foreach b {stepInto stepOver resume} {
            $mainWindow.buttons.$b configure -state disabled
        }
    } elseif {![Views::keepOpen]} {
        wm withdraw $mainWindow
    }
}

# Whether the toolkit is still there: a program may end with "destroy .",
# after which every Tk command fails.
proc Debugger::tkAlive {} {
    expr {![catch {winfo exists .} alive] && $alive}
}

# The windows that the program under debugging made for itself (children of
# the main window other than the debugger's own and Tk's helpers).
proc Debugger::programWindows {} {
    variable mainWindow
    variable breakpointsWindow
    set own [list $mainWindow $breakpointsWindow]
    set result {}
    foreach w [winfo children .] {
        if {$w in $own || [string match {.#*} $w] || [string match {.__tk*} $w]} continue
        lappend result $w
    }
    return $result
}

proc Debugger::invokeResume {} {
    variable debugSync {endDebugging; break}
}

proc Debugger::invokeStepInto {} {
    variable debugSync {tev::stepInto; break}
}

proc Debugger::invokeStepOver {} {
    variable debugSync {tev::stepOver; break}
}

# Closing the window during a stop resumes the program. Outside a stop the
# window is the application's face, so closing it ends the application.
proc Debugger::closeWindow {} {
    variable debugMode
    if {[info exists debugMode] && $debugMode} {
        invokeResume
    } else {
        exit 0
    }
}

proc Debugger::displayInfo {} {
    variable mainWindow
    if {[info exists ::vfs::korvo_version]} {
        set version $::vfs::korvo_version
    } else {
        set version "(development build)"
    }
    tk_messageBox -title "TEV Debugger" -type ok -parent $mainWindow \
        -message "TEV Base Debugger\n\nPart of Korvo, version $version\nDebugger engine zizadizerov [package provide zizadizerov], Tcl [info patchlevel], Tk [package provide Tk]"
}

proc Debugger::debuggFile {} {
    variable debugMode
    variable mainWindow
    if {$debugMode} return
    set file [tk_getOpenFile -parent $mainWindow]
    if {$file eq ""} return
    DebugScript $file
}

# Runs FILE under the debugger; when it is over, the window leaves the last
# stop's display, whichever way the program ended. A failed program has
# already stopped on its error: with debugging off while the window is
# tidied, entering a procedure does not clear the engine's record of that
# error, so the error passes out of here without a second stop.
proc Debugger::DebugScript {file} {
    set code [catch {tev::debugScript [list source $file]} result options]
    set status [tev::debugstatus]
    tev::debugstatus 0
    endDebugging
    Views::runEnded
    tev::debugstatus $status
    return -options $options $result
}

proc Debugger::startBreakpointsBrowser {} {
    variable breakpointsWindow
    if {$breakpointsWindow ne "" && [winfo exists $breakpointsWindow]} return

    set w .breakpointsFrame
    set breakpointsWindow $w
    toplevel $w
    wm title $w "Breakpoints Browser"

    ScrolledWidget $w.breakpoints listbox -height 20 -width 50 -exportselection 0
    button $w.add -text "Add" -command Debugger::addBreakpoint
    ScrolledWidget $w.methods listbox -height 20 -width 50 -exportselection 0
    button $w.remove -text "Remove" -command Debugger::removeBreakpoint
    button $w.refresh -text "Refresh" -command Debugger::refreshMethods

    grid $w.breakpoints -column 0 -row 0 -sticky nsew
    grid $w.add -column 1 -row 0 -sticky n
    grid $w.methods -column 2 -row 0 -sticky nsew
    grid $w.remove -column 0 -row 1
    grid $w.refresh -column 2 -row 1
    grid rowconfigure $w 0 -weight 1
    grid columnconfigure $w 0 -weight 1
    grid columnconfigure $w 2 -weight 1
    Breaks::build $w

    refreshMethods
}

proc Debugger::refreshMethods {} {
    variable breakpointsWindow
    set list $breakpointsWindow.methods.listbox
    $list delete 0 end
    refreshBreakpoints
    set offered [Breaks::procs]
    foreach name [lsort -unique [getProcsFromNamespace ::]] {
        if {$name ni $offered} continue
        $list insert end $name
    }
}

proc Debugger::refreshBreakpoints {} {
    variable breakpointsWindow
    variable bmethods {}
    foreach handle [tev::breakpoint info] {
        lappend bmethods [lindex [tev::breakpoint info $handle] 0]
    }
    lappend bmethods {*}[Breaks::names]
    Breaks::refreshLines
    set list $breakpointsWindow.breakpoints.listbox
    $list delete 0 end
    foreach name [lsort $bmethods] {
        $list insert end $name
    }
}

proc Debugger::getProcsFromNamespace {namespace} {
    variable bmethods
    set result {}
    foreach name [namespace eval $namespace {::info procs}] {
        set qualified [string trimleft "${namespace}::$name" :]
        if {$qualified ni $bmethods} {
            lappend result $qualified
        }
    }
    foreach child [namespace children $namespace] {
        lappend result {*}[getProcsFromNamespace $child]
    }
    return $result
}

proc Debugger::removeBreakpoint {} {
    variable breakpointsWindow
    set list $breakpointsWindow.breakpoints.listbox
    foreach index [$list curselection] {
        set name [$list get $index]
        if {[Breaks::removeName $name]} continue
        foreach handle [tev::breakpoint info] {
            if {[lindex [tev::breakpoint info $handle] 0] eq $name} {
                tev::breakpoint remove $handle
                break
            }
        }
    }
    refreshMethods
}

proc Debugger::addBreakpoint {} {
    variable breakpointsWindow
    set list $breakpointsWindow.methods.listbox
    # The names are qualified from the global namespace; resolving them
    # here would find this namespace's procedures first.
    foreach index [$list curselection] {
        tev::procbreak add ::[$list get $index]
    }
    refreshMethods
}

source [file join [file dirname [info script]] debugger-engine.tcl]
source [file join [file dirname [info script]] debugger-views.tcl]

tev::debugproc {
    if {[catch {::Debugger::zizAdizerov}]} {
        puts $::errorInfo
    }
}

# Start: one script named on the command line is debugged at once; with none
# or several the window opens idle.
proc Debugger::start {} {
    global argv argc
    variable debugMode
    variable notHideDebugger
    if {[llength $argv] == 1} {
        set file [lindex $argv 0]
        set argv {}
        set argc 0
        DebugScript $file
        # A program with windows of its own goes on in the event loop; one
        # without (or one that destroyed them all) has nothing left to do.
        if {![tkAlive] || ![llength [programWindows]]} {
            exit 0
        }
    } else {
        set debugMode 0
        set notHideDebugger 1
        InitGUIThenNeeded
        endDebugging
    }
}

Debugger::start
