# debugger-views.tcl --
#
#	The debugger window's views beside its original ones: where each level
#	stands (file and line), the whole source file with line numbers and
#	line breakpoints in its margin, Step Out and Halt, evaluating commands
#	and editing variables at the selected level, watched expressions, the
#	keys, and forgetting a run once it is over. Sourced by debugger.tcl;
#	the engine-side helpers are in debugger-engine.tcl (namespace tevlib).

namespace eval Debugger::Views {
    variable shownFile ""	;# file in the source pane, "" for plain text
    variable shownLevel 0
    variable currentLine 0	;# line of the shown level's current command
    variable watches {}		;# watched expressions, in order
    variable halting 0		;# Halt asked for, no program stop yet
    variable haltLanded 0	;# the stop shown is where a Halt landed
    variable stayOpen 0		;# Resume keeps the window open
    variable lastRun ""
    variable fileCache		;# file -> its text
    array set fileCache {}
    variable pollMs 10
    variable stops 0		;# stops shown so far
}

# --- building -------------------------------------------------------------

proc Debugger::Views::build {w} {
    # Step Out and Halt beside the original buttons.
    button $w.buttons.stepOut -text "Step Out" -command Debugger::Views::invokeStepOut
    button $w.buttons.halt -text "Halt" -command Debugger::Views::invokeHalt -state disabled
    pack $w.buttons.stepOut $w.buttons.halt -side left
    $w.buttons.resume configure -command Debugger::Views::invokeResumeButton
    label $w.buttons.status -anchor w -padx 8
    pack $w.buttons.status -side left -fill x -expand 1

    # File and line of each level, beside the procedure names.
    listbox $w.levelf.where -height 5 -width 36 -exportselection 0
    pack $w.levelf.where -side right -fill y -before $w.levelf.listbox
    bind $w.levelf.where <<ListboxSelect>> Debugger::Views::selectWhere

    # Line numbers and breakpoints in a margin left of the source.
    set f $w.procTextFrame
    text $f.lines -width 6 -height 15 -cursor hand2 -takefocus 0 \
        -background #eeeeee -foreground #555555 -state disabled
    pack $f.lines -side left -fill y -before $f.text
    $f.lines tag configure bp -background #ff9999 -foreground black
    $f.lines tag configure current -background yellow
    $f.lines tag configure right -justify right
    $f.text configure -yscrollcommand Debugger::Views::textScrolled
    $f.scroll configure -command Debugger::Views::scrollBoth
    bind $f.lines <ButtonRelease-1> {Debugger::Views::marginClick %x %y; break}
    bind $f.lines <MouseWheel> {Debugger::Views::scrollBoth scroll [expr {-%D / 120}] units}
    bind $f.lines <Button-4> {Debugger::Views::scrollBoth scroll -3 units}
    bind $f.lines <Button-5> {Debugger::Views::scrollBoth scroll 3 units}

    # Value editing.
    button $w.buttons.setValue -text "Set Value" -command Debugger::Views::invokeSetValue
    pack $w.buttons.setValue -side left -before $w.buttons.status
    bind $w.vartext <Control-Return> {Debugger::Views::invokeSetValue; break}

    # Evaluation and watches.
    frame $w.evalf
    label $w.evalf.label -text "Evaluate:"
    entry $w.evalf.entry
    text $w.evalf.result -height 3 -width 40
    $w.evalf.result tag configure error -foreground red3
    grid $w.evalf.label $w.evalf.entry -sticky we
    grid $w.evalf.result -columnspan 2 -sticky nsew
    grid columnconfigure $w.evalf 1 -weight 1
    grid rowconfigure $w.evalf 1 -weight 1
    bind $w.evalf.entry <Return> Debugger::Views::invokeEvaluate

    frame $w.watchf
    label $w.watchf.label -text "Watch:"
    entry $w.watchf.entry
    listbox $w.watchf.listbox -height 4 -exportselection 0
    grid $w.watchf.label $w.watchf.entry -sticky we
    grid $w.watchf.listbox -columnspan 2 -sticky nsew
    grid columnconfigure $w.watchf 1 -weight 1
    grid rowconfigure $w.watchf 1 -weight 1
    bind $w.watchf.entry <Return> Debugger::Views::addWatch
    bind $w.watchf.listbox <Delete> Debugger::Views::removeWatch
    bind $w.watchf.listbox <BackSpace> Debugger::Views::removeWatch

    grid $w.evalf -column 0 -row 4 -sticky nsew
    grid $w.watchf -column 1 -row 4 -sticky nsew

    # The keys, and a menu that shows them.
    menu $w.mb.run -tearoff 0
    $w.mb add cascade -label "Run" -underline 0 -menu $w.mb.run
    foreach {label key cmd} {
        "Resume" F5 invokeResumeButton
        "Step Over" F10 invokeStepOverKey
        "Step Into" F11 invokeStepIntoKey
        "Step Out" Shift+F11 invokeStepOut
        "Halt" Ctrl+C invokeHalt
        "Toggle Breakpoint" F9 toggleCurrentLine
    } {
        $w.mb.run add command -label $label -accelerator $key \
            -command Debugger::Views::$cmd
    }
    bind $w <F5> Debugger::Views::invokeResumeButton
    bind $w <F10> Debugger::Views::invokeStepOverKey
    bind $w <F11> Debugger::Views::invokeStepIntoKey
    bind $w <Shift-F11> Debugger::Views::invokeStepOut
    bind $w <Control-c> Debugger::Views::invokeHalt
    bind $w <F9> Debugger::Views::toggleCurrentLine

    # Keep the window served while the program runs.
    variable pollMs
    tev::poll $pollMs {tev::events {window idle}}
}

# --- stops ----------------------------------------------------------------

# Called first at every stop: whether to pass it by. A Halt may stop in the
# debugger's own event handling or in Tk's: step on to the program's code.
proc Debugger::Views::skipStop {} {
    variable halting
    if {!$halting} {
        return 0
    }
    set level [tev::debuglevel]
    # Skipping goes on by single steps: those stops are passed by too.
    if {[dict get [tev::stopinfo] reason] in {pause step}
            && ![tevlib::isProgramCode $level]} {
        tev::stepInto
        return 1
    }
    set halting 0
    variable haltLanded 1
    return 0
}

# The stop is shown: levels, watches, status, buttons.
proc Debugger::Views::atStop {dlevel} {
    variable ::Debugger::mainWindow
    variable stops
    incr stops
    set w $mainWindow
    set where $w.levelf.where
    $where delete 0 end
    foreach frame [tevlib::stack] {
        set file [dict get $frame file]
        if {$file eq ""} {
            $where insert end ""
        } else {
            $where insert end "[file tail $file]:[dict get $frame line]"
        }
    }
    $w.levelf.listbox selection clear 0 end
    $w.levelf.listbox selection set 0
    $where selection set 0
    foreach b {stepOut setValue} {
        $w.buttons.$b configure -state normal
    }
    $w.buttons.halt configure -state disabled
    set info [tev::stopinfo]
    set loc [tev::location $dlevel]
    variable haltLanded
    set reason [dict get $info reason]
    if {$haltLanded && $reason in {pause step}} {
        set reason halt
    }
    set haltLanded 0
    set text "Stopped ($reason)"
    if {[dict get $loc file] ne ""} {
        append text " at [file tail [dict get $loc file]]:[dict get $loc line]"
    }
    if {[dict exists $info conditionError]} {
        append text " - condition failed: [dict get $info conditionError]"
    }
    $w.buttons.status configure -text $text
    refreshWatches
}

# After showDebugPlace: the whole file of the level, with line numbers.
proc Debugger::Views::showPlace {level} {
    variable ::Debugger::mainWindow
    variable shownFile
    variable shownLevel $level
    variable currentLine 0
    levelSelected $level
    set t $mainWindow.procTextFrame.text
    lassign [tev::runplace $level] text offset length
    set loc [tev::location $level]
    set file [dict get $loc file]
    set line [dict get $loc line]
    set shownFile ""
    set command [string range $text $offset [expr {$offset + $length - 1}]]
    if {$file ne "" && $line > 0 && ![catch {fileText $file} whole]} {
        set lineText [lindex [split $whole \n] [expr {$line - 1}]]
        set column [string first [lindex [split $command \n] 0] $lineText]
        if {$column >= 0} {
            set shownFile $file
            set currentLine $line
            $t delete 1.0 end
            $t insert end $whole
            $t tag add hlight $line.$column "$line.$column + $length chars"
            $t see "$line.$column + $length chars"
            $t see $line.$column
            $t mark set insert $line.$column
        }
    }
    if {$shownFile eq ""} {
        # Not from a file: the text the engine has, numbered from 1.
        $t mark set insert "1.0 + $offset chars"
        set currentLine [lindex [split [$t index insert] .] 0]
    }
    showMargin
    variable watches
    if {[llength $watches]} {
        refreshWatches
    }
}

proc Debugger::Views::fileText {file} {
    variable fileCache
    if {![info exists fileCache($file)]} {
        set f [open $file]
        set fileCache($file) [read $f]
        close $f
    }
    return $fileCache($file)
}

proc Debugger::Views::showMargin {} {
    variable ::Debugger::mainWindow
    variable shownFile
    variable currentLine
    set t $mainWindow.procTextFrame.text
    set m $mainWindow.procTextFrame.lines
    set n [expr {[lindex [split [$t index end-1c] .] 0]}]
    if {[$t get 1.0 end-1c] eq ""} {
        set n 0
    }
    set bps [lineBreakpoints $shownFile]
    $m configure -state normal
    $m delete 1.0 end
    for {set i 1} {$i <= $n} {incr i} {
        set tags right
        if {$shownFile ne "" && [dict exists $bps $i]} {
            lappend tags bp
        }
        if {$i == $currentLine} {
            lappend tags current
        }
        $m insert end [format "%5d" $i] $tags
        if {$i < $n} {
            $m insert end \n
        }
    }
    $m configure -state disabled
    $m yview moveto [lindex [$t yview] 0]
}

# Line breakpoints of FILE: a dictionary line -> handle.
proc Debugger::Views::lineBreakpoints {file} {
    set result {}
    if {$file eq ""} {
        return $result
    }
    foreach h [tev::linebreak info] {
        set info [tev::linebreak info $h]
        if {[dict get $info file] eq $file} {
            dict set result [dict get $info line] $h
        }
    }
    return $result
}

proc Debugger::Views::textScrolled {first last} {
    variable ::Debugger::mainWindow
    $mainWindow.procTextFrame.scroll set $first $last
    $mainWindow.procTextFrame.lines yview moveto $first
}

proc Debugger::Views::scrollBoth {args} {
    variable ::Debugger::mainWindow
    $mainWindow.procTextFrame.text yview {*}$args
}

# --- line breakpoints -----------------------------------------------------

proc Debugger::Views::marginClick {x y} {
    variable ::Debugger::mainWindow
    set line [lindex [split [$mainWindow.procTextFrame.lines index @$x,$y] .] 0]
    toggleLine $line
}

proc Debugger::Views::toggleLine {line} {
    variable shownFile
    if {$shownFile eq "" || $line < 1} {
        return
    }
    set bps [lineBreakpoints $shownFile]
    if {[dict exists $bps $line]} {
        tev::linebreak remove [dict get $bps $line]
    } else {
        tev::linebreak add $shownFile $line
    }
    showMargin
    Debugger::Breaks::refreshLines
}

# F9: the line of the text cursor, which a stop puts on the current command.
proc Debugger::Views::toggleCurrentLine {} {
    variable ::Debugger::mainWindow
    set line [lindex [split [$mainWindow.procTextFrame.text index insert] .] 0]
    toggleLine $line
}

# --- stepping, halting ----------------------------------------------------

proc Debugger::Views::inStop {} {
    expr {[info exists ::Debugger::debugMode] && $::Debugger::debugMode}
}

proc Debugger::Views::invokeResumeButton {} {
    variable stayOpen
    if {![inStop]} return
    set stayOpen 1
    Debugger::invokeResume
}

proc Debugger::Views::invokeStepOverKey {} {
    if {[inStop]} Debugger::invokeStepOver
}

proc Debugger::Views::invokeStepIntoKey {} {
    if {[inStop]} Debugger::invokeStepInto
}

proc Debugger::Views::invokeStepOut {} {
    variable ::Debugger::selectedLevel
    if {![inStop]} return
    set ::Debugger::debugSync [list tev::stepOut $selectedLevel]
    append ::Debugger::debugSync "; break"
}

proc Debugger::Views::invokeHalt {} {
    variable halting
    if {[inStop]} return
    set halting 1
    tev::halt
}

# The stop has ended: the program runs until the next one.
proc Debugger::Views::running {} {
    variable ::Debugger::mainWindow
    if {![Debugger::tkAlive] || $mainWindow eq "" || ![winfo exists $mainWindow]} return
    foreach b {stepInto stepOver resume stepOut setValue} {
        $mainWindow.buttons.$b configure -state disabled
    }
    $mainWindow.buttons.halt configure -state normal
    $mainWindow.buttons.status configure -text "Running"
}

# endDebugging after Resume: the window stays open while the program runs
# when Resume was chosen in it (closing the window withdraws it).
proc Debugger::Views::keepOpen {} {
    variable stayOpen
    set keep $stayOpen
    set stayOpen 0
    return $keep
}

# A run is over: nothing of it stays on show.
proc Debugger::Views::runEnded {} {
    variable ::Debugger::mainWindow
    variable shownFile ""
    variable currentLine 0
    variable halting 0
    variable fileCache
    array unset fileCache
    tev::continue
    if {![Debugger::tkAlive] || $mainWindow eq "" || ![winfo exists $mainWindow]} return
    set w $mainWindow
    wm title $w $::Debugger::title
    $w.vartext delete 1.0 end
    $w.levelf.where delete 0 end
    $w.evalf.result delete 1.0 end
    $w.procTextFrame.text delete 1.0 end
    showMargin
    variable watches
    $w.watchf.listbox delete 0 end
    foreach e $watches {
        $w.watchf.listbox insert end $e
    }
    foreach b {stepInto stepOver resume stepOut setValue halt} {
        $w.buttons.$b configure -state disabled
    }
    $w.buttons.status configure -text ""
}

# --- levels ---------------------------------------------------------------

proc Debugger::Views::selectWhere {} {
    variable ::Debugger::mainWindow
    if {![inStop]} return
    set index [$mainWindow.levelf.where curselection]
    if {$index eq ""} return
    $mainWindow.levelf.listbox selection clear 0 end
    $mainWindow.levelf.listbox selection set $index
    Debugger::selectLevel
}

# Keeps the two level lists' selections together (selectLevel's hook).
proc Debugger::Views::levelSelected {level} {
    variable ::Debugger::mainWindow
    set index [expr {[tev::debuglevel] - $level}]
    $mainWindow.levelf.where selection clear 0 end
    $mainWindow.levelf.where selection set $index
}

# --- evaluation, variables, watches ---------------------------------------

proc Debugger::Views::invokeEvaluate {} {
    variable ::Debugger::mainWindow
    if {![inStop]} return
    set script [$mainWindow.evalf.entry get]
    set ::Debugger::debugSync [list Debugger::Views::evaluate $script]
}

proc Debugger::Views::evaluate {script} {
    variable ::Debugger::mainWindow
    variable ::Debugger::selectedLevel
    lassign [tevlib::evalAt $selectedLevel $script] code result
    set r $mainWindow.evalf.result
    $r delete 1.0 end
    if {$code == 1} {
        $r insert end "error: $result" error
    } else {
        $r insert end $result
    }
    refreshWatches
    # The value shown may have changed.
    Debugger::showDebugPlace $selectedLevel
}

proc Debugger::Views::invokeSetValue {} {
    variable ::Debugger::mainWindow
    if {![inStop]} return
    set vars $mainWindow.varsf.listbox
    set index [$vars curselection]
    if {$index eq ""} return
    set ::Debugger::debugSync [list Debugger::Views::setValue [$vars get $index] \
        [$mainWindow.vartext get 1.0 end-1c]]
}

proc Debugger::Views::setValue {name value} {
    variable ::Debugger::mainWindow
    variable ::Debugger::selectedLevel
    lassign [tevlib::setVar $selectedLevel $name $value] code result
    set r $mainWindow.evalf.result
    $r delete 1.0 end
    if {$code == 1} {
        $r insert end "error: $result" error
    } else {
        $r insert end "$name set"
    }
    Debugger::showVarValue $name
    refreshWatches
}

proc Debugger::Views::addWatch {} {
    variable ::Debugger::mainWindow
    variable watches
    set e [string trim [$mainWindow.watchf.entry get]]
    if {$e eq ""} return
    lappend watches $e
    $mainWindow.watchf.entry delete 0 end
    if {[inStop]} {
        set ::Debugger::debugSync Debugger::Views::refreshWatches
    } else {
        $mainWindow.watchf.listbox insert end $e
    }
}

proc Debugger::Views::removeWatch {} {
    variable ::Debugger::mainWindow
    variable watches
    set index [$mainWindow.watchf.listbox curselection]
    if {$index eq ""} return
    set watches [lreplace $watches $index $index]
    $mainWindow.watchf.listbox delete $index
}

# Each watched expression with its value (or error) at the selected level.
proc Debugger::Views::refreshWatches {} {
    variable ::Debugger::mainWindow
    variable watches
    set list $mainWindow.watchf.listbox
    $list delete 0 end
    set level [expr {[info exists ::Debugger::selectedLevel] ? $::Debugger::selectedLevel : 0}]
    foreach e $watches {
        if {[inStop]} {
            lassign [tevlib::exprAt $level $e] code value
            if {$code == 1} {
                $list insert end "$e: error: $value"
                $list itemconfigure end -foreground red3
            } else {
                $list insert end "$e = $value"
            }
        } else {
            $list insert end $e
        }
    }
}

# --- the breakpoints window -----------------------------------------------

namespace eval Debugger::Breaks {
    variable showAll 0
}

proc Debugger::Breaks::build {w} {
    checkbutton $w.showAll -text "Show all procedures" \
        -variable Debugger::Breaks::showAll -command Debugger::refreshMethods
    grid $w.showAll -column 2 -row 2 -sticky w

    frame $w.name
    label $w.name.label -text "Procedure:"
    entry $w.name.entry
    button $w.name.add -text "Add Name" -command Debugger::Breaks::addName
    pack $w.name.label -side left
    pack $w.name.entry -side left -fill x -expand 1
    pack $w.name.add -side left
    bind $w.name.entry <Return> Debugger::Breaks::addName
    grid $w.name -column 0 -row 2 -sticky we

    Debugger::ScrolledWidget $w.lines listbox -height 6 -width 50 -exportselection 0
    grid $w.lines -column 0 -row 3 -columnspan 3 -sticky nsew
    frame $w.linebuttons
    label $w.linebuttons.label -text "Condition:"
    entry $w.linebuttons.condition
    button $w.linebuttons.set -text "Set Condition" -command Debugger::Breaks::setCondition
    button $w.linebuttons.remove -text "Remove Line" -command Debugger::Breaks::removeLine
    pack $w.linebuttons.label -side left
    pack $w.linebuttons.condition -side left -fill x -expand 1
    pack $w.linebuttons.set $w.linebuttons.remove -side left
    bind $w.linebuttons.condition <Return> Debugger::Breaks::setCondition
    bind $w.lines.listbox <<ListboxSelect>> Debugger::Breaks::lineSelected
    grid $w.linebuttons -column 0 -row 4 -columnspan 3 -sticky we
    grid rowconfigure $w 3 -weight 1
    refreshLines
}

# The procedures the methods list offers.
proc Debugger::Breaks::procs {} {
    variable showAll
    tevlib::programProcs $showAll
}

proc Debugger::Breaks::addName {} {
    set w $::Debugger::breakpointsWindow
    set name [string trim [$w.name.entry get]]
    if {$name eq ""} return
    if {[catch {tev::procbreak add $name} msg]} {
        bell
    }
    $w.name.entry delete 0 end
    Debugger::refreshMethods
}

# Name-held breakpoints, as the breakpoint list shows them.
proc Debugger::Breaks::names {} {
    lmap h [tev::procbreak info] {
        string range [dict get [tev::procbreak info $h] name] 2 end
    }
}

proc Debugger::Breaks::removeName {name} {
    foreach h [tev::procbreak info] {
        if {[dict get [tev::procbreak info $h] name] eq "::$name"} {
            tev::procbreak remove $h
            return 1
        }
    }
    return 0
}

# Handles of the line breakpoints in the order listed.
variable Debugger::Breaks::lineHandles {}

proc Debugger::Breaks::refreshLines {} {
    variable lineHandles
    set w $::Debugger::breakpointsWindow
    if {$w eq "" || ![winfo exists $w]} return
    set rows {}
    foreach h [tev::linebreak info] {
        set info [tev::linebreak info $h]
        lappend rows [list [dict get $info file] [dict get $info line] $h $info]
    }
    set list $w.lines.listbox
    $list delete 0 end
    set lineHandles {}
    foreach row [lsort -index 1 -integer [lsort -index 0 $rows]] {
        lassign $row file line h info
        set text "[file tail $file]:$line"
        if {[dict get $info condition] ne ""} {
            append text "  if {[dict get $info condition]}"
        }
        append text "   ($file)"
        $list insert end $text
        lappend lineHandles $h
    }
}

proc Debugger::Breaks::selectedLine {} {
    variable lineHandles
    set w $::Debugger::breakpointsWindow
    set index [$w.lines.listbox curselection]
    if {$index eq ""} {
        return ""
    }
    lindex $lineHandles $index
}

proc Debugger::Breaks::lineSelected {} {
    set h [selectedLine]
    if {$h eq ""} return
    set e $::Debugger::breakpointsWindow.linebuttons.condition
    $e delete 0 end
    $e insert 0 [dict get [tev::linebreak info $h] condition]
}

proc Debugger::Breaks::setCondition {} {
    set h [selectedLine]
    if {$h eq ""} return
    tev::linebreak configure $h -condition \
        [$::Debugger::breakpointsWindow.linebuttons.condition get]
    refreshLines
}

proc Debugger::Breaks::removeLine {} {
    set h [selectedLine]
    if {$h eq ""} return
    tev::linebreak remove $h
    refreshLines
    if {[winfo exists $::Debugger::mainWindow]} {
        Debugger::Views::showMargin
    }
}
