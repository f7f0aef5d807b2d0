# gui.tcl -- drives the debugger window for real: a private X server, the
# debugger started as a child process, and Tk's send to reach into it. The
# test driver itself is a Tk application on the same display.

namespace eval gui {
    variable build $::env(KORVO_BUILD_DIR)
    variable source $::env(KORVO_SOURCE_DIR)
    variable scripts [file join $source tests gui scripts]
    variable output $::env(KORVO_GUI_OUTPUT)
    variable xvfbPid ""
    variable app ""
    variable pipe ""
    variable stdout ""
    variable stderrFile ""
    variable tmp ""
    # How long any wait lasts before it counts as a hang, in milliseconds:
    # long, because another build may be loading the machine; a wait that
    # succeeds ends as soon as its condition holds.
    variable patience 120000

    # The packed executable when it has been built, else the development
    # stand-in: the runtime with the system's Tk and the built engine.
    # TEVDEBUGGER_COMMAND, a command list, names another one.
    proc debuggerCommand {} {
        variable build
        variable source
        if {[info exists ::env(TEVDEBUGGER_COMMAND)]} {
            return $::env(TEVDEBUGGER_COMMAND)
        }
        set exe [file join $build tevdebugger]
        if {[file executable $exe]} {
            return [list $exe]
        }
        return [list [file join $build korvo] [file join $source tests gui tevdebugger.tcl]]
    }

    # Starts an X server with cookie authorisation (Tk's send refuses an
    # open server) on a free display, and connects this interpreter to it.
    # The server ends when this interpreter, its last client, goes away.
    proc startDisplay {} {
        variable xvfbPid
        variable tmp
        variable output
        file mkdir $output
        # This process's own: two runs of a suite at once (two test runs
        # of one build) must not share the server's cookie.
        set tmp [file join $output x-[pid]]
        file delete -force $tmp
        file mkdir $tmp
        set auth [file join $tmp auth]
        set cookie [binary encode hex [string range [expr {rand()}][clock microseconds][pid] 0 15]]
        set cookie [string range $cookie 0 31]
        file delete $auth
        exec xauth -f $auth add :999 . $cookie 2>@1
        set fdFile [file join $tmp display]
        file delete $fdFile
        set xvfbPid [exec sh -c {exec Xvfb -displayfd 3 -auth "$1" -screen 0 1024x768x24 \
            -nolisten tcp -terminate 3>"$2" >/dev/null 2>&1} sh $auth $fdFile &]
        variable patience
        set n ""
        set end [expr {[clock milliseconds] + $patience}]
        while {$n eq "" && [clock milliseconds] < $end} {
            after 50
            if {[file exists $fdFile]} {
                set n [string trim [readFile $fdFile]]
            }
        }
        if {$n eq ""} {
            error "Xvfb did not start"
        }
        exec xauth -f $auth add :$n . $cookie 2>@1
        set ::env(DISPLAY) :$n
        set ::env(XAUTHORITY) $auth
        if {[package provide Tk] eq ""} {
            set ::tk_library /usr/share/tcltk/tk8.6
            load $::env(KORVO_TK_LIBRARY) Tk
        }
        tk appname guidriver
        wm withdraw .
    }

    # Starts the debugger with ARGS in the scripts directory and waits for it
    # to answer on the display. Returns its application name.
    proc launch {args} {
        variable scripts
        launchIn $scripts {*}$args
    }

    # The same in directory DIR. One debugger at a time: one that a failed
    # test left behind is ended first.
    proc launchIn {dir args} {
        variable pipe
        variable stdout ""
        variable stderrFile
        variable app ""
        variable tmp
        kill
        set stderrFile [file join $tmp stderr]
        set old [pwd]
        cd $dir
        try {
            set pipe [open |[list {*}[debuggerCommand] {*}$args 2> $stderrFile] r]
        } finally {
            cd $old
        }
        fconfigure $pipe -blocking 0
        fileevent $pipe readable [namespace code CollectOutput]
        set me [tk appname]
        variable patience
        waitUntil $patience {
            if {[eof $pipe]} {
                return -code error "the debugger ended at start: [readFile $stderrFile]"
            }
            foreach name [winfo interps] {
                if {$name ne $me && ![catch {send $name {winfo exists .debugFrame}} ok] && $ok} {
                    set app $name
                }
            }
            expr {$app ne ""}
        }
        return $app
    }

    proc CollectOutput {} {
        variable pipe
        variable stdout
        append stdout [read $pipe]
        if {[eof $pipe]} {
            fileevent $pipe readable {}
        }
    }

    # Waits for the debugger to end; returns {exitcode stdout stderr}.
    proc finish {{timeout ""}} {
        variable pipe
        variable patience
        if {$timeout eq ""} {
            set timeout $patience
        }
        variable stdout
        variable stderrFile
        waitUntil $timeout {eof $gui::pipe}
        fconfigure $pipe -blocking 1
        set code 0
        try {
            close $pipe
        } trap CHILDSTATUS {- opts} {
            set code [lindex [dict get $opts -errorcode] 2]
        } trap CHILDKILLED {- opts} {
            set code [dict get $opts -errorcode]
        }
        set pipe ""
        list $code $stdout [readFile $stderrFile]
    }

    # Ends the debugger, if one runs, and waits until it has left the
    # display.
    proc kill {} {
        variable pipe
        if {$pipe ne ""} {
            catch {exec kill {*}[pid $pipe]}
            # Blocking, the close waits for the process to end.
            catch {
                fconfigure $pipe -blocking 1
                close $pipe
            }
            set pipe ""
        }
        waitAlone
    }

    # Waits until no application but this driver is left on the display.
    # The X server gives a new client the window ids of one that has just
    # gone, so a debugger still leaving would share its successor's name and
    # window: a request that went down with it would pass, with Tk's send,
    # for one the new debugger is busy with, and be waited for for ever.
    proc waitAlone {} {
        variable patience
        set me [tk appname]
        waitUntil $patience {expr {[winfo interps] eq [list $me]}}
    }

    # Evaluates SCRIPT in the debugger, in a frame of its own so that it
    # leaves no variables among the debugged program's globals. Its errors
    # are caught there, in a caller's frame, so that the engine does not
    # take them for the program's own and stop on them; they are raised
    # here instead.
    proc remote {script} {
        variable app
        lassign [send $app [list apply {{script} {
            set code [catch {apply [list {} $script]} result]
            list $code $result
        }} $script]] code result
        return -code $code $result
    }

    # Evaluates SCRIPT later in the debugger, for actions that open a modal
    # dialog or run a program and so would not answer until they are over.
    proc remoteLater {script} {
        remote [list after idle $script]
    }

    # Polls the condition SCRIPT (evaluated here) until it holds.
    proc waitUntil {timeout script} {
        set end [expr {[clock milliseconds] + $timeout}]
        while {![uplevel 1 $script]} {
            if {[clock milliseconds] > $end} {
                return -code error "timed out waiting for: [string trim $script]"
            }
            after 50 [list set ::gui::tick 1]
            vwait ::gui::tick
        }
    }

    # Polls the condition SCRIPT evaluated in the debugger; a debugger that
    # is busy running the program answers once it stops again.
    proc waitRemote {script {timeout ""}} {
        variable patience
        if {$timeout eq ""} {
            set timeout $patience
        }
        waitUntil $timeout [list expr {![catch {gui::remote $script} ok] && $ok}]
    }

    # A mouse click on button W, through the button's own bindings.
    proc click {w} {
        remote [string map [list %W $w] {
            event generate %W <Enter> -x 4 -y 4
            event generate %W <ButtonPress-1> -x 4 -y 4
            event generate %W <ButtonRelease-1> -x 4 -y 4
            event generate %W <Leave>
        }]
    }

    # A mouse click on the entry of listbox W that reads TEXT.
    proc clickItem {w text} {
        set index [lsearch -exact [remote [list $w get 0 end]] $text]
        if {$index < 0} {
            return -code error "no \"$text\" in $w"
        }
        remote [string map [list %W $w %I $index] {
            %W see %I
            update
            lassign [%W bbox %I] x y
            event generate %W <ButtonPress-1> -x [expr {$x + 2}] -y [expr {$y + 2}]
            event generate %W <ButtonRelease-1> -x [expr {$x + 2}] -y [expr {$y + 2}]
        }]
    }

    # The debugger window's state at a stop, as a dictionary.
    proc stopState {} {
        set w .debugFrame
        dict create \
            title [remote [list wm title $w]] \
            state [remote [list wm state $w]] \
            levels [remote [list $w.levelf.listbox get 0 end]] \
            vars [remote [list $w.varsf.listbox get 0 end]] \
            value [remote [list $w.vartext get 1.0 end-1c]] \
            hlight [remote "if {\[catch {$w.procTextFrame.text get hlight.first hlight.last} t\]} {return {}}; return \$t"] \
            buttons [remote "lmap b {stepInto stepOver resume} {$w.buttons.\$b cget -state}"]
    }

    # Clicks the button BUTTON (stepInto, stepOver, resume) of the debugger
    # window until the next stop's state, passed as s, satisfies COND; at
    # most MAX clicks. Returns that state.
    proc stepUntil {button cond {max 25}} {
        for {set i 0} {$i < $max} {incr i} {
            click .debugFrame.buttons.$button
            set s [stopState]
            if {[apply [list s [list expr $cond]] $s]} {
                return $s
            }
        }
        return -code error "no stop with $cond after $max clicks on $button; last: $s"
    }

    proc writeFile {name data} {
        set f [open $name w]
        puts -nonewline $f $data
        close $f
    }

    proc readFile {name} {
        set f [open $name]
        set data [read $f]
        close $f
        return $data
    }

    # Saves toplevel W of the debugger, menu bar included, as NAME.png in
    # the output folder; returns the number of distinct colours in it. There
    # is no window manager: the screen is dumped and the window cut out.
    proc screenshot {w name} {
        variable output
        variable tmp
        remote [list raise $w]
        remote update
        after 200
        lassign [remote [string map [list %W $w] {
            regexp {[+-](-?\d+)[+-](-?\d+)$} [wm geometry %W] - x y
            list $x $y [expr {[winfo rootx %W] + [winfo width %W]}] \
                [expr {[winfo rooty %W] + [winfo height %W]}]
        }]] x0 y0 x1 y1
        set xwd [file join $tmp $name.xwd]
        exec xwd -silent -root -out $xwd
        lassign [xwdToPhoto $xwd $x0 $y0 $x1 $y1] photo colours
        $photo write [file join $output $name.png] -format png
        image delete $photo
        file delete $xwd
        return $colours
    }

    # Reads the rectangle X0,Y0 to X1,Y1 (exclusive) of an X window dump of a
    # true-colour visual into a photo image; returns the image and the number
    # of distinct colours.
    proc xwdToPhoto {file x0 y0 x1 y1} {
        set f [open $file rb]
        set data [read $f]
        close $f
        binary scan $data Iu25 header
        lassign $header headerSize - - - width height - byteOrder - - - bpp \
            bytesPerLine - redMask greenMask blueMask - - ncolours
        if {$bpp != 32} {
            error "unsupported X window dump: $bpp bits per pixel"
        }
        set format [expr {$byteOrder == 0 ? "iu" : "Iu"}]
        set shifts {}
        foreach mask [list $redMask $greenMask $blueMask] {
            set s 0
            while {$mask && !($mask & 1)} {
                set mask [expr {$mask >> 1}]
                incr s
            }
            lappend shifts $s $mask
        }
        lassign $shifts rs rm gs gm bs bm
        set x0 [expr {max(0, $x0)}]
        set y0 [expr {max(0, $y0)}]
        set x1 [expr {min($width, $x1)}]
        set y1 [expr {min($height, $y1)}]
        if {$x1 <= $x0 || $y1 <= $y0} {
            error "window lies off the screen"
        }
        set photo [image create photo -width [expr {$x1 - $x0}] -height [expr {$y1 - $y0}]]
        set offset [expr {$headerSize + 12 * $ncolours}]
        array set seen {}
        for {set y $y0} {$y < $y1} {incr y} {
            binary scan $data @[expr {$offset + $y * $bytesPerLine + 4 * $x0}]${format}[expr {$x1 - $x0}] pixels
            set row {}
            foreach p $pixels {
                set c [format #%02x%02x%02x [expr {($p >> $rs) & $rm}] \
                    [expr {($p >> $gs) & $gm}] [expr {($p >> $bs) & $bm}]]
                set seen($c) 1
                lappend row $c
            }
            $photo put [list $row] -to 0 [expr {$y - $y0}]
        }
        list $photo [array size seen]
    }
}
