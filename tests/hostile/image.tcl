# Damaged copies of a packed executable: random byte changes in its image,
# the image cut short, and a boot.tcl row (or the rows the boot script
# reads next) spoilt through the database itself.  Each copy runs a
# trivial script in an empty directory; it must end by exiting, either
# normally or with a message on stderr: never by a signal, a hang or a
# sanitizer report.
#
#   korvo image.tcl -target EXE -work DIR ?-count N? ?-jobs J? ?-seed S? ?-timeout SECONDS?
#
# The figures go to stdout; the exit code is 1 when any copy failed, and
# the failed copies stay in DIR.
array set opt {-target {} -work {} -count 300 -jobs 8 -seed 1 -timeout 60}
array set opt $argv
foreach key {-target -work} {
    if {$opt($key) eq ""} { error "image.tcl: $key is required" }
}
set target [file normalize $opt(-target)]
set work [file normalize $opt(-work)]
file delete -force $work
file mkdir $work
expr {srand($opt(-seed))}
proc rnd {k} { expr {int(rand() * $k)} }
proc pick {list} { lindex $list [rnd [llength $list]] }

proc readBytes {name} {
    set f [open $name rb]
    set data [read $f]
    close $f
    return $data
}

# The running executable's own path is a mounted directory: lift the
# mount, so that the file itself is read and copied.
foreach path [list [info nameofexecutable] $target] {
    if {[llength [info commands ::vfs::filesystem]] && ![catch {::vfs::filesystem info $path}]} {
        ::vfs::filesystem unmount $path
    }
}

# Where the image begins: the bare runtime beside the packed one is the
# program part, byte for byte.
set bare [file join [file dirname $target] korvo-bare]
if {![file isfile $bare]} { error "image.tcl: no $bare beside the packed executable" }
set start [file size $bare]
set size [file size $target]
if {$start >= $size} { error "image.tcl: $target carries no image" }
set f [open $target rb]
if {[read $f 4096] ne [string range [readBytes $bare] 0 4095]} { error "image.tcl: $bare is not the program part of $target" }
seek $f $start
set image [read $f]
close $f
set imageLen [string length $image]

# A copy whose image bytes are data (cut to its length).
proc writeCopy {name data} {
    global target start
    file copy -force $target $name
    set f [open $name r+b]
    seek $f $start
    puts -nonewline $f $data
    chan truncate $f [expr {$start + [string length $data]}]
    close $f
}

proc flip {data count from to} {
    for {set i 0} {$i < $count} {incr i} {
        set pos [expr {$from + [rnd [expr {$to - $from}]]}]
        set old [scan [string index $data $pos] %c]
        set new [expr {($old ^ (1 + [rnd 255])) & 255}]
        set data [string replace $data $pos $pos [format %c $new]]
    }
    return $data
}

# Changes made through the database: the copy is opened as a storage and
# the rows the start-up reads are spoilt, then committed in place.
set rowDamage {
    {garbage contents, size kept}      {vl::set $f contents [bytes [vl::get $f -size contents]]}
    {garbage contents, size differs}   {vl::set $f contents [bytes [expr {1 + [rnd 3000]}]]}
    {empty contents}                   {vl::set $f contents {}}
    {script that fails}                {vl::set $f contents {error "broken on purpose"} size 26}
    {script with a syntax error}       {vl::set $f contents "proc tclInit \{" size 14}
    {compressed text cut short}        {vl::set $f contents [string range [vl::get $f contents] 0 [rnd [vl::get $f -size contents]]]}
    {size too large}                   {vl::set $f size 2147483647}
    {size negative}                    {vl::set $f size -1}
    {row renamed}                      {vl::set $f name [bytes 8]}
    {row removed}                      {vl::row delete $f}
}
proc bytes {n} {
    set out {}
    for {set i 0} {$i < $n} {incr i} { append out [format %c [rnd 256]] }
    return $out
}
proc spoil {copy what} {
    global rowDamage
    vl::file open spoil $copy -nocommit
    try {
        # The row: boot.tcl mostly, else a file the boot script reads next.
        set dir 0
        set name boot.tcl
        if {[rnd 3] == 0} {
            set lib [vl::select spoil.dirs -count 1 parent 0 name lib]
            set dir [vl::select spoil.dirs -count 1 parent $lib name [pick {vfs tcl8.6}]]
            set name [expr {[vl::get spoil.dirs!$dir name] eq "vfs" ? [pick {vl4vfs.tcl vfsUtils.tcl vfslib.tcl}] : "init.tcl"}]
        }
        set n [vl::select spoil.dirs!$dir.files -count 1 name $name]
        set f spoil.dirs!$dir.files!$n
        eval [dict get $rowDamage $what]
        vl::file commit spoil
        return "$what ($name)"
    } finally {
        vl::file close spoil
    }
}

# The kinds of damage, in turn; each copy gets its own random place.
proc makeCopy {k name} {
    global image imageLen rowDamage
    switch [expr {$k % 10}] {
        0 - 1 - 2 {
            set count [pick {1 1 2 4 16 64}]
            writeCopy $name [flip $image $count 0 $imageLen]
            return "$count bytes changed anywhere"
        }
        3 {
            set from [expr {max(0, $imageLen - 4096)}]
            set count [pick {1 2 4}]
            writeCopy $name [flip $image $count $from $imageLen]
            return "$count bytes changed in the last 4 KB"
        }
        4 {
            set count [pick {1 2 4}]
            writeCopy $name [flip $image $count [expr {$imageLen - 16}] $imageLen]
            return "$count bytes changed in the tail marks"
        }
        5 {
            set count [pick {1 2}]
            writeCopy $name [flip $image $count 0 [expr {min(64, $imageLen)}]]
            return "$count bytes changed in the header"
        }
        6 - 7 {
            set keep [pick [list [rnd $imageLen] [expr {$imageLen - 1 - [rnd 16]}] [rnd 64]]]
            writeCopy $name [string range $image 0 [expr {$keep - 1}]]
            return "image cut to $keep of $imageLen bytes"
        }
        default {
            file copy -force $::target $name
            return [spoil $name [pick [dict keys $rowDamage]]]
        }
    }
}

set trivial [file join $work trivial.tcl]
set f [open $trivial w]
puts $f {puts "trivial script ran"}
close $f
set runDir [file join $work empty]
file mkdir $runDir
set ::env(ASAN_OPTIONS) detect_leaks=0
set ::env(UBSAN_OPTIONS) print_stacktrace=1:halt_on_error=1

# Outcome of one run: ran, message (ran, with a message on stderr),
# error (nonzero exit with a message), or a failure: silent (nonzero
# exit, no message), signal, hang, sanitizer.
proc outcome {code out err} {
    if {[regexp {ERROR: AddressSanitizer|runtime error:} $err]} { return sanitizer }
    if {$code eq "hang"} { return hang }
    if {[string match signal* $code]} { return signal }
    if {$code == 0} {
        if {[string trim $err] ne ""} { return message }
        return [expr {[string match "*trivial script ran*" $out] ? "ran" : "silent"}]
    }
    expr {[string trim $err] eq "" ? "silent" : "error"}
}

array set messages {}
array set count {ran 0 message 0 error 0 silent 0 signal 0 hang 0 sanitizer 0}
set failures {}
set started [clock milliseconds]
for {set k 0} {$k < $opt(-count)} {incr k $opt(-jobs)} {
    set batch {}
    cd $runDir
    for {set j $k} {$j < min($k + $opt(-jobs), $opt(-count))} {incr j} {
        set copy [file join $work copy$j]
        set what [makeCopy $j $copy]
        set pipe [open |[list timeout -k 5 $opt(-timeout) $copy $trivial </dev/null 2>$copy.err] r]
        lappend batch $j $copy $what $pipe
    }
    foreach {j copy what pipe} $batch {
        set out [read $pipe]
        set code 0
        if {[catch {close $pipe} msg opts]} {
            set ec [dict get $opts -errorcode]
            switch [lindex $ec 0] {
                CHILDSTATUS { set code [lindex $ec 2] }
                CHILDKILLED { set code "signal [lindex $ec 2]" }
                default { set code "signal $ec" }
            }
        }
        # timeout reports a hang as 124, and a child that died by a signal
        # as 128 plus the signal.
        if {$code eq "124" || $code eq "137"} { set code hang } elseif {[string is integer $code] && $code > 128} { set code "signal [expr {$code - 128}]" }
        set err [readBytes $copy.err]
        set result [outcome $code $out $err]
        incr count($result)
        if {$result in {message error}} {
            set first [string range [lindex [split [string trim $err] \n] 0] 0 90]
            incr messages($first)
        }
        if {$result in {silent signal hang sanitizer}} {
            lappend failures "copy$j: $what: $result (exit $code) [string range $err 0 300]"
        } else {
            file delete $copy $copy.err
        }
    }
    cd $work
}
set secs [expr {([clock milliseconds] - $started) / 1000.0}]
set bad [expr {$count(silent) + $count(signal) + $count(hang) + $count(sanitizer)}]
puts "hostile image: copies $opt(-count) of [file tail $target] (image $imageLen bytes) in $secs s"
puts "  ran $count(ran), ran with a message $count(message), clean error $count(error)"
puts "  failures $bad: silent $count(silent), signal $count(signal), hang $count(hang), sanitizer $count(sanitizer)"
puts "  messages seen (count, first line):"
foreach {line n} [lsort -stride 2 -index 1 -integer -decreasing [array get messages]] {
    puts [format "    %4d  %s" $n $line]
}
foreach line $failures { puts "  $line" }
exit [expr {$bad > 0}]
