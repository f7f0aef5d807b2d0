# views.tcl -- helpers for the tests of the window's newer views (where each
# level stands, line breakpoints, evaluation, watches, keys): driving them
# as a user would, on top of gui.tcl.
source [file join [file dirname [info script]] gui.tcl]

namespace eval views {
    variable w .debugFrame

    proc stops {} {
        gui::remote {set ::Debugger::Views::stops}
    }

    # Waits until the window shows a stop after the one counted as BEFORE.
    proc waitStop {before} {
        gui::waitRemote [list expr "\$::Debugger::Views::stops > $before && \$::Debugger::debugMode"]
    }

    # Does SCRIPT (here) and waits for the stop it leads to.
    proc andStop {script} {
        set before [stops]
        uplevel 1 $script
        waitStop $before
    }

    # Clicks button B of the debugger window and waits for the next stop.
    proc step {b} {
        clickable .debugFrame.buttons.$b
        andStop [list gui::click .debugFrame.buttons.$b]
    }

    # Waits until button B is enabled.
    proc clickable {b} {
        gui::waitRemote [list expr "\[$b cget -state\] eq {normal}"]
    }

    # Clicks button W of the program, later: its command may stop, and the
    # stop would hold up the answer to a click sent at once.
    proc clickLater {w} {
        gui::remoteLater [string map [list %W $w] {
            event generate %W <Enter> -x 4 -y 4
            event generate %W <ButtonPress-1> -x 4 -y 4
            event generate %W <ButtonRelease-1> -x 4 -y 4
            event generate %W <Leave>
        }]
    }

    # Presses KEY (a keysym event such as <F10>) in the debugger window.
    proc key {event {target .debugFrame}} {
        gui::waitRemote [list winfo viewable $target]
        gui::remote [list apply {{t e} {
            focus -force $t
            update
            event generate $t $e
        }} $target $event]
    }

    # Types TEXT into entry E and presses Return.
    proc enter {e text} {
        # Keys go to the focus, which only a window on the screen can take.
        gui::waitRemote [list winfo viewable $e]
        gui::remote [list apply {{e text} {
            focus -force $e
            $e delete 0 end
            $e insert 0 $text
            update
            event generate $e <Return>
        }} $e $text]
        gui::remote update
    }

    # Clicks line LINE of the source pane's margin.
    proc marginClick {line} {
        gui::waitRemote {winfo viewable .debugFrame.procTextFrame.lines}
        gui::remote [list apply {{line} {
            set m .debugFrame.procTextFrame.lines
            $m see $line.0
            update
            lassign [$m bbox $line.0] x y
            event generate $m <ButtonPress-1> -x [expr {$x + 2}] -y [expr {$y + 2}]
            event generate $m <ButtonRelease-1> -x [expr {$x + 2}] -y [expr {$y + 2}]
        }} $line]
    }

    # What the newer views show, as a dictionary.
    proc state {} {
        gui::remote {
            set w .debugFrame
            set t $w.procTextFrame.text
            set m $w.procTextFrame.lines
            set bps {}
            foreach {a b} [$m tag ranges bp] {
                lappend bps [lindex [split $a .] 0]
            }
            set current {}
            foreach {a b} [$m tag ranges current] {
                lappend current [lindex [split $a .] 0]
            }
            set hl [$t tag ranges hlight]
            dict create \
                where [$w.levelf.where get 0 end] \
                selected [list [$w.levelf.listbox curselection] [$w.levelf.where curselection]] \
                status [$w.buttons.status cget -text] \
                file [file tail $::Debugger::Views::shownFile] \
                lines [lindex [split [$t index end-1c] .] 0] \
                margin [string trim [$m get 1.0 2.0]] \
                hlightLine [expr {[llength $hl] ? [lindex [split [lindex $hl 0] .] 0] : 0}] \
                visible [expr {[llength $hl] && [$t bbox [lindex $hl 0]] ne ""}] \
                bps $bps current $current \
                watches [$w.watchf.listbox get 0 end] \
                result [$w.evalf.result get 1.0 end-1c] \
                buttons [lmap b {stepInto stepOver resume stepOut halt} {$w.buttons.$b cget -state}]
        }
    }
}
