# Shared helpers for the tcltest files: where the build puts things, and a
# way to run the shipped executable as a child process.
namespace eval korvotest {
    variable build $::env(KORVO_BUILD_DIR)
    variable source $::env(KORVO_SOURCE_DIR)
    variable korvo [file join $build korvo]
    # The runtime without an image (the same as korvo when nothing is packed).
    variable bare [file join $build korvo-bare]
    if {![file executable $bare]} {
        set bare $korvo
    }

    # Runs the executable with ARGS in DIR, stdin from /dev/null; returns
    # {exitcode stdout stderr}.
    proc run {dir args} {
        variable korvo
        runWith $korvo $dir {*}$args
    }

    # The same with the runtime that carries no image.
    proc runBare {dir args} {
        variable bare
        runWith $bare $dir {*}$args
    }

    proc runWith {korvo dir args} {
        # Test files run in parallel in one directory: names of their own.
        set out [file join [tcltest::temporaryDirectory] run-[pid].out]
        set err [file join [tcltest::temporaryDirectory] run-[pid].err]
        set code 0
        set old [pwd]
        cd $dir
        try {
            exec $korvo {*}$args </dev/null >$out 2>$err
        } trap CHILDSTATUS {- opts} {
            set code [lindex [dict get $opts -errorcode] 2]
        } finally {
            cd $old
        }
        set result [list $code [readFile $out] [readFile $err]]
        file delete $out $err
        return $result
    }

    proc readFile {name} {
        set f [open $name]
        set data [read $f]
        close $f
        return $data
    }

    proc writeFile {name data} {
        set f [open $name w]
        puts -nonewline $f $data
        close $f
    }
}
