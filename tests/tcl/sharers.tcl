# One process of the readers-beside-a-writer test:
#   korvo sharers.tcl role file seconds ?seed?
# role writer: commits random changes to the views rows and meta in a loop;
# role reader: opens the file read-only again and again and checks, while
# the writer goes on, every row against the commit it opened.  vfswriter
# and vfsreader do the same through mounts of the file system driver.
# Each prints one line: done <checks> <wrong> <opens or commits>.
lassign $argv role file seconds seed
if {$seed eq ""} { set seed [pid] }
expr {srand($seed)}
set deadline [expr {[clock milliseconds] + int($seconds * 1000)}]
proc more {} { expr {[clock milliseconds] < $::deadline} }
proc rand {n} { expr {int(rand() * $n)} }

# The values a row or a file has after the commit gen changed it: sizes
# vary, so that commits free and reuse space of every size.
proc number {id gen} { expr {$id * 1000003 + $gen} }
proc text {id gen} { string repeat "$id.$gen;" [expr {1 + ($id * 7 + $gen) % 60}] }

proc writer {} {
    global file
    vl::file open w $file -nocommit
    vl::view layout w.rows {id:I gen:I n:L s}
    vl::view layout w.meta {gen:I count:I sum:L}
    set next 0
    set sum 0
    for {} {$next < 150} {incr next} {
        vl::row append w.rows id $next gen 0 n [number $next 0] s [text $next 0]
        incr sum [number $next 0]
    }
    set gen 0
    while {[more]} {
        incr gen
        for {set k [rand 12]} {$k >= 0} {incr k -1} {
            set size [vl::view size w.rows]
            set op [rand 4]
            if {$op == 0 || $size < 50} {
                set at [rand [expr {$size + 1}]]
                vl::row insert w.rows!$at 1
                vl::set w.rows!$at id $next gen $gen n [number $next $gen] s [text $next $gen]
                incr sum [number $next $gen]
                incr next
            } elseif {$op == 1 && $size > 50} {
                set at [rand $size]
                incr sum [expr {-[vl::get w.rows!$at n]}]
                vl::row delete w.rows!$at
            } else {
                set at [rand $size]
                set id [vl::get w.rows!$at id]
                incr sum [expr {[number $id $gen] - [vl::get w.rows!$at n]}]
                vl::set w.rows!$at gen $gen n [number $id $gen] s [text $id $gen]
            }
        }
        vl::set w.meta!0 gen $gen count [vl::view size w.rows] sum $sum
        vl::file commit w
    }
    vl::file close w
    puts "done 0 0 $gen"
}

# Checks every row of the open storage r against its meta row; returns the
# number of wrong values.
proc check {} {
    lassign [vl::get r.meta!0 gen count sum] top count sum
    set rows [vl::view size r.rows]
    set wrong [expr {$rows != $count}]
    set total 0
    for {set i 0} {$i < $rows} {incr i} {
        if {[catch {vl::get r.rows!$i id gen n s} values]} {
            incr wrong
            continue
        }
        lassign $values id gen n s
        if {$gen > $top || $n != [number $id $gen]} { incr wrong }
        if {$s ne [text $id $gen]} { incr wrong }
        incr total $n
    }
    expr {$wrong + ($total != $sum)}
}

proc reader {} {
    global file
    set opens 0
    set checks 0
    set wrong 0
    while {[more]} {
        if {[catch {vl::file open r $file -readonly}]} { after 5; continue }
        if {[vl::view size r.meta] > 0} {
            incr opens
            # The writer commits while this reader goes over its rows again.
            for {set pass 0} {$pass < 3} {incr pass} {
                incr wrong [check]
                incr checks
                after [rand 20]
            }
        }
        vl::file close r
    }
    puts "done $checks $wrong $opens"
}

# --- the same through the file system driver: files named f$i whose
# text is "$i $gen" and filler; the file manifest holds the commit's gen
# and the sum of the gens of all files.

if {[string match vfs* $role] && [catch {package require vfs::vl4}]} {
    lappend ::auto_path [file join [file dirname [info script]] .. .. image lib]
    package require vfs::vl4
}
set files 40

proc put {path data} {
    set f [open $path w]
    fconfigure $f -translation binary
    puts -nonewline $f $data
    close $f
}

proc get {path} {
    set f [open $path]
    fconfigure $f -translation binary
    set data [read $f]
    close $f
    return $data
}

proc content {i gen} { return "$i $gen\n[text $i $gen]" }

proc vfswriter {} {
    global file files
    set mnt [file join [file dirname $file] mnt-[pid]]
    set db [vfs::vl4::Mount $file $mnt -nocommit]
    set gens {}
    for {set i 0} {$i < $files} {incr i} {
        put $mnt/f$i [content $i 0]
        lappend gens 0
    }
    set gen 0
    while {[more]} {
        incr gen
        for {set k [rand 6]} {$k >= 0} {incr k -1} {
            set i [rand $files]
            put $mnt/f$i [content $i $gen]
            lset gens $i $gen
        }
        put $mnt/manifest "$gen [tcl::mathop::+ {*}$gens]"
        vl::file commit $db
    }
    vfs::vl4::Unmount $db $mnt
    puts "done 0 0 $gen"
}

proc vfsreader {} {
    global file files
    set mnt [file join [file dirname $file] mnt-[pid]]
    set opens 0
    set checks 0
    set wrong 0
    while {[more]} {
        if {[catch {vfs::vl4::Mount $file $mnt -readonly} db]} { after 5; continue }
        if {[file exists $mnt/manifest]} {
            incr opens
            for {set pass 0} {$pass < 3} {incr pass} {
                # A read that fails counts as wrong: it met bytes of another commit.
                if {[catch {get $mnt/manifest} manifest]} {
                    incr wrong
                    continue
                }
                lassign $manifest top sum
                set total 0
                for {set i 0} {$i < $files} {incr i} {
                    if {[catch {get $mnt/f$i} data]} {
                        incr wrong
                        continue
                    }
                    lassign [split [lindex [split $data \n] 0]] id gen
                    if {$id ne $i || ![string is integer -strict $gen] || $gen > $top ||
                        $data ne [content $i $gen]} {
                        incr wrong
                        continue
                    }
                    incr total $gen
                }
                if {$total != $sum} { incr wrong }
                incr checks
                after [rand 20]
            }
        }
        vfs::vl4::Unmount $db $mnt
    }
    puts "done $checks $wrong $opens"
}

$role
