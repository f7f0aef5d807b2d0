# Helpers that generated command sequences call, shared by the generator
# (scripts.tcl) and by the replay of a logged run: everything a run does to
# the process goes through a logged step, so a log replays the run exactly.
namespace eval ::hostile {
    variable iter 0
    variable log {}
    variable bgerrors 0
}
# Errors of scripts run by after are counted, not printed.
interp bgerror {} [list apply {args { incr ::hostile::bgerrors }}]

# Runs one generated command at global level; returns {code result}.
# Every completion code is acceptable: the run only needs the process to
# live.  Loop bodies call guard, so each step is bounded.
proc ::hostile::step {n cmd} {
    variable log
    variable iter 0
    if {$log ne ""} {
        # Plain text stays readable; other text goes in as UTF-8 bytes, so
        # that the log reads back exactly.
        if {[regexp {^[\n\t\x20-\x7e]*$} $cmd]} {
            puts $log [list ::hostile::step $n $cmd]
        } else {
            puts $log "::hostile::step $n \[::hostile::utf8 [binary encode base64 [encoding convertto utf-8 $cmd]]\]"
        }
        flush $log
    }
    set code [catch {uplevel #0 $cmd} result]
    list $code $result
}

proc ::hostile::utf8 {data} {
    encoding convertfrom utf-8 [binary decode base64 $data]
}

# Ends a loop body after a few hundred passes in one step.
proc ::hostile::guard {} {
    variable iter
    if {[incr iter] > 300} { return -code break }
}

# A clean directory for the run's files; one that holds files of anything
# but a run is left alone.
proc ::hostile::fresh {dir} {
    set marker [file join $dir .hostile]
    if {[file isdirectory $dir] && [glob -nocomplain -directory $dir *] ne ""
            && ![file exists $marker]} {
        error "$dir holds other files"
    }
    file delete -force $dir
    file mkdir $dir
    close [open $marker w]
}

# Bytes from a small linear congruential generator: the generator's own
# random stream stays untouched, and a replay writes the same bytes.
proc ::hostile::bytes {seed n} {
    set x [expr {$seed & 0x7fffffff}]
    set out {}
    for {set i 0} {$i < $n} {incr i} {
        set x [expr {($x * 1103515245 + 12345) & 0x7fffffff}]
        append out [binary format c [expr {$x >> 16}]]
    }
    return $out
}

proc ::hostile::readBytes {name} {
    set f [open $name rb]
    set data [read $f]
    close $f
    return $data
}

proc ::hostile::writeBytes {name data} {
    set f [open $name wb]
    puts -nonewline $f $data
    close $f
}

# A file of pseudo-random bytes, or of a data file's tail marks behind them.
proc ::hostile::garbage {name seed n} {
    writeBytes $name [bytes $seed $n]
}

# A copy of src with count bytes changed at pseudo-random places (only in
# the last quarter when tail is set, where the marks and structure live),
# cut to keep bytes when keep is not negative.
proc ::hostile::mangle {src dst seed count {keep -1} {tail 0}} {
    if {![file isfile $src]} { error "no file $src" }
    set data [readBytes $src]
    if {$keep >= 0 && $keep < [string length $data]} {
        set data [string range $data 0 [expr {$keep - 1}]]
    }
    set len [string length $data]
    if {$len > 0} {
        set noise [bytes $seed [expr {$count * 2}]]
        binary scan $noise cu* vals
        set from [expr {$tail ? $len * 3 / 4 : 0}]
        for {set i 0} {$i < $count} {incr i} {
            set a [lindex $vals [expr {2 * $i}]]
            set b [lindex $vals [expr {2 * $i + 1}]]
            set pos [expr {$from + ($a * 257 + $b * 65537 + $i * 7919) % ($len - $from)}]
            set data [string replace $data $pos $pos [binary format c $b]]
        }
    }
    writeBytes $dst $data
}

# A child interpreter with the package (safe or not).
proc ::hostile::child {name safe} {
    if {[interp exists $name]} { interp delete $name }
    if {$safe} { interp create -safe $name } else { interp create $name }
    load {} De4zuv $name
    return $name
}
