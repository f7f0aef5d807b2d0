# Random but plausible sequences of vl:: commands and view object
# subcommands, run by the shipped executable (under AddressSanitizer in a
# sanitised build).  Every command must return, normally or with a Tcl
# error; the process must live to print its summary and exit 0.
#
#   korvo scripts.tcl -seed N -seconds S ?-commands MAX? -dir DIR ?-log FILE?
#   korvo scripts.tcl -replay FILE        runs a logged sequence again
#
# The log holds every step before it runs, flushed, so after a crash its
# last step is the command that crashed; replaying the log reproduces it.
set here [file dirname [file normalize [info script]]]
source [file join $here lib.tcl]

array set opt {-seed 1 -seconds 10 -commands 0 -dir {} -log {} -replay {}}
array set opt $argv
if {$opt(-replay) ne ""} {
    source $opt(-replay)
    puts "replayed $opt(-replay)"
    exit 0
}
if {$opt(-dir) eq ""} { error "scripts.tcl: -dir is required" }
set dir [file normalize $opt(-dir)]
expr {srand($opt(-seed))}
if {$opt(-log) ne ""} { set ::hostile::log [open $opt(-log) w] }

namespace eval gen {
    variable dir $::dir
    variable exe [info nameofexecutable]
    variable n 0
    # The model: what the run believes is open.  It needs to be right only
    # where being wrong would break the rule below on files.
    variable tags {}        ;# open storages of the main interpreter
    variable fileOf         ;# tag -> data file it holds open
    array set fileOf {}
    variable objs {}        ;# view object commands
    variable big {}         ;# view objects with too many rows to scan
    variable chans {}       ;# channels: vl channels and file channels
    variable chanFile       ;# file channel -> its file
    array set chanFile {}
    variable interps {}     ;# child interpreters with the package loaded
    variable dbFiles {}     ;# files storages write (one storage at a time)
    variable frozen {}      ;# files nothing writes any more: read-only opens
    variable serial 0
    variable nested 0       ;# > 0 while making a command that runs later or elsewhere
    for {set i 0} {$i < 4} {incr i} { lappend dbFiles [file join $dir f$i.db] }

    proc rnd {k} { expr {int(rand() * $k)} }
    proc pick {list} { lindex $list [rnd [llength $list]] }
    proc chance {p} { expr {rand() < $p} }
    proc fresh {prefix} {
        variable dir
        variable serial
        file join $dir $prefix[incr serial]
    }

    # --- words

    variable tagWords {t0 t1 t2 t3 t4 m0 m1}
    variable viewWords {v w x dirs _}
    variable subWords {sub files inner}
    variable propWords {s i:I l:L f:F d:D b:B m:M a A:I k x:S y:D name size:I contents:B
        sub sub:V files:V s:I i:S b:S q:Q {} a,b _H _R}
    variable seps {. ! / - { } , ~}

    proc tag {} {
        variable tags
        variable tagWords
        if {[llength $tags] && [chance 0.85]} { return [pick $tags] }
        if {[chance 0.1]} { return [pick {exe nosuch {} a.b ?}] }
        pick $tagWords
    }
    proc view {} { variable viewWords; pick $viewWords }
    proc prop {} { variable propWords; pick $propWords }
    proc props {k} {
        set out {}
        for {set i 0} {$i < $k} {incr i} { lappend out [prop] }
        return $out
    }
    proc row {} {
        if {[chance 0.8]} { return [rnd 6] }
        pick {-1 end x 007 99 2147483647 -2147483648 99999999999 1e2 { 3} {}}
    }
    proc count {} {
        if {[chance 0.8]} { return [rnd 5] }
        pick {0 -1 50 300 end x 33554433 2147483647 99999999999 1.5}
    }
    proc sep {} {
        variable seps
        if {[chance 0.9]} { return "" }
        pick $seps
    }
    # A path text: tag, view, rows and subviews, sometimes with other
    # separators, a cursor variable, a temporary row or a stale text.
    proc path {{rowToo 0}} {
        if {[chance 0.05]} { return [pick {{$::c0} {$::c1} {$::c2} _._!1._ .v !! {} zz.v!2}] }
        set p [tag]
        if {[chance 0.1]} { return $p[pick {{} .}] }
        append p [expr {[chance 0.9] ? "." : [sep]}] [view]
        while {[chance 0.25]} {
            variable subWords
            append p ! [row] . [pick $subWords]
        }
        if {$rowToo || [chance 0.3]} { append p ! [row] }
        return $p
    }
    proc value {} {
        switch [rnd 12] {
            0 { pick {0 1 -1 2147483647 -2147483648 4294967296 9223372036854775807 -9223372036854775808 99999999999999999999} }
            1 { pick {0.1 -0.0 1e308 1e-320 Inf -Inf NaN 3.4e38 1e39} }
            2 { pick {{} { } abc x00 "s \{" {a b c} \{ \}} }
            3 { string repeat [pick {x ab é}] [pick {1 100 5000}] }
            4 { return "a\x00b\x00" }
            5 { binary format c* {0 255 128 1 2} }
            6 { return "\u4e2d\u6587\U0001F600\xc0\x80" }
            7 { pick {0x10 010 1_000 { 5 } +3 --1} }
            8 { hostile::bytes [rnd 1000] [rnd 40] }
            default { rnd 20 }
        }
    }
    proc pairs {k} {
        set out {}
        for {set i 0} {$i < $k} {incr i} { lappend out [prop] [value] }
        return $out
    }
    # A layout list: columns of every type letter, nested subviews, odd
    # names and sometimes a broken list.
    proc layout {{depth 0}} {
        if {[chance 0.04]} { return [pick {\{ {{}} {a:Z} {a:} {:I} {a[b]} {a,b} {{sub}} {{s {}}} {a a:I}}] }
        set out {}
        set k [expr {1 + [rnd 5]}]
        for {set i 0} {$i < $k} {incr i} {
            if {$depth < 2 && [chance 0.2]} {
                variable subWords
                lappend out [list [pick $subWords] [layout [expr {$depth + 1}]]]
            } else {
                lappend out [pick {s i:I l:L f:F d:D b:B m:M a A k:I x:S y:D name size:I date:I contents:B q}]
            }
        }
        return $out
    }
    proc objName {} {
        variable objs
        if {[llength $objs] && [chance 0.9]} { return [pick $objs] }
        pick {nosuch view99999 {}}
    }
    proc chan {} {
        variable chans
        if {[llength $chans] && [chance 0.9]} { return [pick $chans] }
        pick {nochan stdin vl0}
    }
    proc cursorVar {} { pick {::c0 ::c1 ::c2 ::c3} }
    proc script {depth} {
        # A loop body: the guard, then one to three commands, sometimes a
        # jump out.
        set body {::hostile::guard}
        set k [expr {1 + [rnd 3]}]
        for {set i 0} {$i < $k} {incr i} {
            append body \n [command [expr {$depth + 1}]]
        }
        if {[chance 0.15]} { append body \n [pick {break continue {error boom} {return x}}] }
        return $body
    }

    # --- generators: each returns one command

    # Storages: a data file opens in one storage at a time, and files
    # that are written no more open read-only as often as asked.  Two
    # storages writing one file, or a file truncated under an open
    # storage, are outside what the engine promises.
    proc genOpen {} {
        variable tags
        variable fileOf
        variable dbFiles
        variable frozen
        variable exe
        variable dir
        variable nested
        set t [tag]
        if {$t in $tags && [chance 0.7]} { set t [pick {t0 t1 t2 t3 t4 m0 m1}] }
        set form [rnd 6]
        # What runs later, in a loop or in a child interpreter is not
        # learnt, so it opens no file that may be written.
        if {$nested && $form in {2 3}} { set form 4 }
        switch $form {
            0 { return [list vl::file open] }
            1 { return [list vl::file open $t] }
            2 - 3 {
                set busy {}
                foreach tg [array names fileOf] { lappend busy $fileOf($tg) }
                set free {}
                foreach f $dbFiles { if {$f ni $busy} { lappend free $f } }
                if {$free eq ""} { return [list vl::file open $t] }
                set opts {}
                foreach o {-readonly -extend -nocommit -shared -re -ext} {
                    if {[chance 0.2]} { lappend opts $o }
                }
                if {[chance 0.05]} { lappend opts -bogus }
                return [list vl::file open $t [pick $free] {*}$opts]
            }
            4 {
                set ro [pick {-readonly -readonly -re}]
                if {[llength $frozen] && [chance 0.7]} { return [list vl::file open $t [pick $frozen] $ro] }
                return [list vl::file open $t $exe $ro {*}[expr {[chance 0.3] ? "-shared" : ""}]]
            }
            default {
                return [list vl::file open $t [pick [list [file join $dir none.db] $dir {} /dev/null]] \
                    [pick {-readonly {} -nocommit}]]
            }
        }
    }
    proc genClose {} { list vl::file close [tag] }
    proc genPersist {} {
        variable frozen
        variable dbFiles
        switch [rnd 12] {
            0 - 1 { list vl::file commit [tag] {*}[pick {{} -full -ful x}] }
            2 { list vl::file rollback [tag] {*}[pick {{} -full}] }
            3 { list vl::file aside [tag] [tag] {*}[expr {[chance 0.1] ? "x" : ""}] }
            4 { list vl::file autocommit [tag] {*}[expr {[chance 0.2] ? "x" : ""}] }
            5 { list vl::file space [tag] }
            6 { list vl::file views [tag] }
            7 { list vl::file end [pick [concat $frozen $dbFiles [list [info nameofexecutable] /dev/null /nonexistent]]] }
            8 { list vl::file [pick {save load}] [tag] [chan] }
            9 { list vl::file [pick {commit close views space rollback load save aside}] }
            10 { list vl::file [pick {bogus o c {}}] [tag] }
            default { list vl::file commit [tag] }
        }
    }
    # Files: damaged copies of data files and fresh channel files; the
    # copies are frozen, so they may be opened read-only.
    proc genFiles {} {
        variable dbFiles
        variable frozen
        variable chans
        variable chanFile
        variable fileOf
        switch [rnd 4] {
            0 {
                set name [fresh g]
                lappend frozen $name
                return [list ::hostile::garbage $name [rnd 100000] [pick {0 1 16 100 4096}]]
            }
            1 {
                # A data file that no storage holds, copied with damage.
                set busy {}
                foreach tg [array names fileOf] { lappend busy $fileOf($tg) }
                set src [pick $dbFiles]
                if {$src in $busy} { return [list vl::file views [tag]] }
                set name [fresh d]
                lappend frozen $name
                return [list ::hostile::mangle $src $name [rnd 100000] [pick {0 1 2 8 40}] \
                    [pick {-1 -1 0 8 16 100 1000}] [rnd 2]]
            }
            default {
                set name [fresh s]
                return [list open $name [pick {w w+ w+ wb}]]
            }
        }
    }
    proc genLayout {} {
        switch [rnd 8] {
            0 { list vl::view layout [tag] }
            1 { list vl::view layout [tag].[view] }
            2 { list vl::view delete [tag].[view] }
            3 { list vl::view layout [tag][sep] }
            default { list vl::view layout [tag].[view] [layout] }
        }
    }
    proc genView {} {
        switch [rnd 9] {
            0 - 1 { list vl::view size [path] {*}[expr {[chance 0.7] ? [count] : ""}] }
            2 { list vl::view [pick {properties info}] [path] }
            3 {
                set keys {}
                for {set i [rnd 3]} {$i > 0} {incr i -1} { lappend keys [value] }
                list vl::view locate [path] {*}[expr {[chance 0.5] ? "-force" : ""}] {*}$keys
            }
            4 {
                set keys {}
                for {set i [rnd 3]} {$i > 0} {incr i -1} { lappend keys [value] }
                list vl::view restrict [path] [path] [count] {*}$keys
            }
            5 - 6 { list vl::view open [path] {*}[expr {[chance 0.3] ? [pick {{} named ::ns::named {a b} view7}] : ""}] }
            7 { list vl::view new {*}[expr {[chance 0.3] ? [pick {{} fresh ::ns::fresh}] : ""}] }
            default { list vl::view [pick {bogus size open new layout}] }
        }
    }
    proc genRow {} {
        switch [rnd 12] {
            0 - 1 { list vl::get [path 1] {*}[expr {[chance 0.2] ? [pick {-size - -s -x}] : ""}] {*}[props [rnd 3]] }
            2 - 3 { list vl::set [path 1] {*}[pairs [expr {1 + [rnd 3]}]] {*}[expr {[chance 0.1] ? [prop] : ""}] }
            4 { list vl::row create {*}[pairs [rnd 3]] }
            5 - 6 {
                if {[chance 0.3]} { return [list vl::row append [path] [pairs [rnd 3]]] }
                list vl::row append [path] {*}[pairs [rnd 3]]
            }
            7 { list vl::row delete [path 1] {*}[expr {[chance 0.5] ? [count] : ""}] }
            8 { list vl::row insert [path 1] {*}[expr {[chance 0.6] ? [count] : ""}] {*}[expr {[chance 0.4] ? [path 1] : ""}] }
            9 { list vl::row replace [path 1] {*}[expr {[chance 0.6] ? [path 1] : ""}] }
            10 { list vl::select [path] {*}[criteria] }
            default { list vl::row [pick {bogus create append delete insert replace}] }
        }
    }
    proc criteria {} {
        set out {}
        for {set i [rnd 5]} {$i > 0} {incr i -1} {
            switch [rnd 9] {
                0 { lappend out [prop] [value] }
                1 { lappend out [pick {-first -count -f -c}] [count] }
                2 { lappend out [pick {-sort -rsort -so}] [props [expr {1 + [rnd 2]}]] }
                3 { lappend out [pick {-regexp -re}] [prop] [pick {a.*b ^\\d+$ ( [ x{2,} (a|b)*c}] }
                4 { lappend out [pick {-glob -globnc -keyword}] [pick [list [prop] [props 2]]] [pick {* *.tcl A? [ab]* {} foo}] }
                5 { lappend out [pick {-min -max -exact}] [prop] [value] }
                6 { lappend out [pick {-bogus -}] }
                7 { lappend out [pick {-min -exact -glob}] }
                default { lappend out [prop] }
            }
        }
        return $out
    }
    proc genCursor {} {
        set v [cursorVar]
        switch [rnd 6] {
            0 { list vl::cursor create $v }
            1 - 2 { list vl::cursor create $v [path] {*}[expr {[chance 0.6] ? [row] : ""}] }
            3 { list vl::cursor position $v {*}[expr {[chance 0.7] ? [row] : ""}] }
            4 { list vl::cursor incr $v {*}[expr {[chance 0.7] ? [pick {1 -1 2 0 x 2147483647}] : ""}] }
            default { list vl::cursor [pick {bogus create position}] $v 1 2 3 }
        }
    }
    proc genLoop {depth} {
        set v [cursorVar]
        set bounds {}
        set k [rnd 4]
        set words [list [pick {0 1 2 end-1 -1 {1+1} x}] [pick {3 5 10 0 -5 1000}] [pick {1 2 -1 -2 0 3}]]
        set bounds [lrange $words 0 [expr {$k - 1}]]
        if {[chance 0.2]} { return [list vl::loop $v [script $depth]] }
        list vl::loop $v [path] {*}$bounds [script $depth]
    }
    proc genChannel {} {
        variable chans
        switch [rnd 14] {
            0 - 1 - 2 { list vl::channel [path 1] [pick {contents b b:B s m m:M x i}] {*}[expr {[chance 0.7] ? [pick {read write append r w a bogus}] : ""}] }
            3 - 4 { list puts -nonewline [chan] [value] }
            5 - 6 { list read [chan] {*}[expr {[chance 0.5] ? [pick {0 1 10 100000}] : ""}] }
            7 {
                # Far seeks only on vl channels: a file channel would make
                # a sparse file of 100 GB, and gets on it a line as long,
                # which the interpreter cannot hold.
                set c [chan]
                set far [expr {[string match vl* $c] ? {99999999999 2147483647 -2147483648} : {}}]
                list seek $c [pick [concat {0 -1 5 100 -100 4096} $far]] [pick {start current end}]
            }
            8 { list gets [chan] }
            9 { list chan configure [chan] {*}[pick {{-translation binary} {-buffering none} {-blocking 0} {-encoding utf-8} {-eofchar x} {-buffersize 1}}] }
            10 { list close [chan] {*}[expr {[chance 0.2] ? [pick {read write}] : ""}] }
            11 { list fcopy [chan] [chan] {*}[expr {[chance 0.5] ? "-size [pick {0 1 100}]" : ""}] }
            12 {
                # Only vl channels: a file channel is always readable, so
                # update would never run out of events.
                set c [chan]
                if {![string match vl* $c]} { return [list tell $c] }
                # A channel on a value is always ready: a handler that
                # stays would keep update busy for ever, so it goes at
                # its first call.
                set dir [pick {readable writable}]
                set once [list apply {{c dir cmd} { fileevent $c $dir {}; uplevel #0 $cmd }} $c $dir [command 1]]
                list fileevent $c $dir [expr {[chance 0.2] ? "" : $once}]
            }
            default { list [pick {tell eof flush fblocked}] [chan] }
        }
    }
    # View objects: rows by number, every subcommand and every view option.
    proc genObj {depth} {
        variable big
        set o [objName]
        set cheap [expr {$o in $big}]
        set r [row]
        switch [rnd 20] {
            0 { list $o size {*}[expr {[chance 0.4] ? [count] : ""}] }
            1 - 2 { list $o get $r {*}[props [rnd 3]] }
            3 { list $o set $r {*}[pairs [expr {1 + [rnd 2]}]] }
            4 { list $o insert $r {*}[pairs [rnd 3]] {*}[expr {[chance 0.1] ? [prop] : ""}] }
            5 { list $o delete $r {*}[expr {[chance 0.5] ? [row] : ""}] }
            6 { list $o exists $r {*}[props [rnd 2]] }
            7 { if {$cheap} { list $o size } else { list $o find {*}[pairs [rnd 3]] } }
            8 { list $o search [prop] [value] }
            9 { if {$cheap} { list $o info } else { list $o select {*}[criteria] } }
            10 { list $o open $r [pick {sub files inner sub:V s}] }
            11 { list $o [pick {properties info}] }
            12 {
                if {$cheap} { return [list $o size] }
                set bounds [lrange [list [pick {0 1 end -1}] [pick {3 5 0 -2}] [pick {1 -1 2 0}]] 0 [expr {[rnd 4] - 1}]]
                list $o loop [pick {::i ::j}] {*}$bounds [script $depth]
            }
            13 { list $o get end {*}[props [rnd 2]] }
            14 { list $o close }
            15 { list rename $o {} }
            16 { list $o [pick {bogus clo s v}] }
            default { derive $o }
        }
    }
    proc derive {o} {
        variable big
        # Another view: a view object, or a command that is none.
        set other [expr {[chance 0.05] ? "vl::get" : [objName]}]
        set k [rnd 25]
        # Views with many rows derive only views computed on demand.
        if {($o in $big || $other in $big) && $k ni {1 5 15 17 18 19 20}} { set k 19 }
        switch $k {
            0 { list $o view blocked }
            1 { list $o view clone }
            2 { list $o view concat $other }
            3 { list $o view copy }
            4 { list $o view different $other }
            5 { list $o view dup }
            6 { list $o view flatten [pick {sub sub:V files s}] }
            7 { list $o view groupby [pick {sub:V g:V grp s}] {*}[props [expr {1 + [rnd 2]}]] }
            8 { list $o view hash $other {*}[expr {[chance 0.5] ? [pick {1 2 0 -1 x}] : ""}] }
            9 { list $o view indexed $other [pick {0 1 x}] {*}[props [expr {1 + [rnd 2]}]] }
            10 { list $o view intersect $other }
            11 { list $o view join $other {*}[props [expr {1 + [rnd 2]}]] }
            12 { list $o view map $other }
            13 { list $o view minus $other }
            14 { list $o view ordered {*}[expr {[chance 0.5] ? [pick {1 2 0 -1 9}] : ""}] }
            15 { list $o view pair $other }
            16 { list $o view product $other }
            17 { list $o view project {*}[props [expr {1 + [rnd 3]}]] }
            18 { list $o view range [row] [row] {*}[expr {[chance 0.5] ? [pick {1 2 -1 0 x}] : ""}] }
            19 { list $o view readonly }
            20 { list $o view rename [prop] [prop] }
            21 { list $o view restrict [row] [pick {0 1 -1}] [pick {0 5 -1 99}] }
            22 { list $o view union $other }
            23 { list $o view unique }
            default { list $o view [pick {bogus b c r}] }
        }
    }
    # Child interpreters: their own workspace, shared storages, commands
    # run in them, and deletion with everything still open.
    proc genInterp {depth} {
        variable interps
        if {$interps eq "" || [chance 0.15]} {
            set name h[rnd 3]
            return [list ::hostile::child $name [chance 0.3]]
        }
        set c [pick $interps]
        switch [rnd 6] {
            0 { list interp delete $c }
            1 { list $c eval [list vl::file open [pick {t0 s0 t1}]] }
            2 { list $c eval [list vl::file open [pick {t0 s0}] [info nameofexecutable] -readonly -shared] }
            default { list $c eval [command [expr {$depth + 1}]] }
        }
    }
    proc genMisc {depth} {
        switch [rnd 5] {
            0 { list update }
            1 { list after [pick {0 1}] [command [expr {$depth + 1}]] }
            2 { list set [pick {::c0 ::c1 ::c2}] [path 1] }
            3 { list unset -nocomplain [pick {::c0 ::c1 ::c2 ::c3}] }
            default { list vl::[pick {get set cursor row view file loop select channel}] }
        }
    }

    # One command; loop bodies nest at most two deep.
    proc command {{depth 0}} {
        variable nested
        if {$depth > 0} { incr nested }
        try { pickCommand $depth } finally { if {$depth > 0} { incr nested -1 } }
    }
    proc pickCommand {depth} {
        set w [rnd 100]
        if {$depth >= 2 && $w >= 56 && $w < 62} { set w 0 }
        if {$w < 6}  { return [genOpen] }
        if {$w < 9}  { return [genClose] }
        if {$w < 15} { return [genPersist] }
        if {$w < 18} { return [genFiles] }
        if {$w < 24} { return [genLayout] }
        if {$w < 34} { return [genView] }
        if {$w < 56} { return [genRow] }
        if {$w < 59} { return [genLoop $depth] }
        if {$w < 62} { return [genCursor] }
        if {$w < 70} { return [genChannel] }
        if {$w < 92} { return [genObj $depth] }
        if {$w < 95} { return [genInterp $depth] }
        return [genMisc $depth]
    }

    proc isCommand {name} {
        llength [info commands [string map {* \\* ? \\? [ \\[ \\ \\\\} $name]]
    }

    # After a step: learn what it made or ended.
    proc learn {cmd code result} {
        variable tags
        variable fileOf
        variable objs
        variable big
        variable chans
        variable chanFile
        variable frozen
        variable interps
        set head [lindex $cmd 0]
        if {$code == 0} {
            switch -glob -- $head {
                vl::file {
                    switch [lindex $cmd 1] {
                        open {
                            if {[llength $cmd] >= 3 && $result eq [lindex $cmd 2] && $result ni $tags} {
                                lappend tags $result
                                if {[llength $cmd] >= 4} { set fileOf($result) [lindex $cmd 3] }
                            }
                        }
                        close {
                            set t [lindex $cmd 2]
                            set tags [lsearch -all -inline -exact -not $tags $t]
                            unset -nocomplain fileOf($t)
                        }
                    }
                }
                vl::channel { lappend chans $result }
                open { lappend chans $result; set chanFile($result) [lindex $cmd 1] }
                ::hostile::child { lappend interps [lindex $cmd 1] }
            }
        }
        # A channel closed (or found gone): its file may be read as data.
        foreach ch $chans {
            if {$ch ni [::chan names]} {
                set chans [lsearch -all -inline -exact -not $chans $ch]
                if {[info exists chanFile($ch)]} {
                    lappend frozen $chanFile($ch)
                    unset chanFile($ch)
                }
            }
        }
        set interps [lmap c $interps { expr {[interp exists $c] ? $c : [continue]} }]
        # View objects: a result that names one, and none that is gone.
        if {$code == 0 && [regexp {^(view[0-9]+|named|fresh|::ns::named|::ns::fresh|a b)$} $result]
                && $result ni $objs && [isCommand $result]} {
            lappend objs $result
        }
        set objs [lmap o $objs { expr {[isCommand $o] ? $o : [continue]} }]
        set big [lmap o $big { expr {$o in $objs ? $o : [continue]} }]
    }
}

# --- the run
set started [clock milliseconds]
set limit [expr {$started + int($opt(-seconds) * 1000)}]
set ok 0
set errors 0
set other 0
::hostile::step 0 [list ::hostile::fresh $dir]
set n 0
while {1} {
    incr n
    if {$opt(-commands) > 0 && $n > $opt(-commands)} break
    if {$n % 16 == 0 && [clock milliseconds] >= $limit} break
    set cmd [gen::command]
    lassign [::hostile::step $n $cmd] code result
    switch $code { 0 { incr ok } 1 { incr errors } default { incr other } }
    gen::learn $cmd $code $result
    # Views with many rows are used only by cheap subcommands.
    if {[string match view* $result] && $result in $gen::objs} {
        lassign [::hostile::step $n.size [list $result size]] c size
        if {$c == 0 && $size > 20000} { lappend gen::big $result }
    }
    # Too many view objects: drop some, oldest first.
    if {[llength $gen::objs] > 60} {
        foreach o [lrange $gen::objs 0 19] { ::hostile::step $n.drop [list catch [list rename $o {}]] }
        gen::learn {} 0 {}
    }
}
incr n -1
# The end: close what is open in a random order, or leave some of it to
# the exit handler, which closes (and auto-commits) what is left.
set ends [concat $gen::tags $gen::objs $gen::chans $gen::interps]
foreach thing [lsort -command {apply {{a b} {expr {rand() < 0.5 ? -1 : 1}}}} $ends] {
    if {[expr {rand() < 0.3}]} continue
    if {$thing in $gen::tags} {
        ::hostile::step end [list vl::file close $thing]
    } elseif {$thing in $gen::interps} {
        ::hostile::step end [list interp delete $thing]
    } elseif {$thing in $gen::chans} {
        ::hostile::step end [list close $thing]
    } else {
        ::hostile::step end [list rename $thing {}]
    }
}
set secs [expr {([clock milliseconds] - $started) / 1000.0}]
puts "hostile-scripts seed $opt(-seed) commands $n ok $ok errors $errors other $other background-errors $::hostile::bgerrors seconds $secs"
if {$::hostile::log ne ""} { close $::hostile::log }
exit 0
