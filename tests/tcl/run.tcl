# run.tcl FILE.test -- runs one tcltest file under the shipped executable and
# exits non-zero when any test failed or the file itself raised an error.

# Until the executable carries its own script library, take the interpreter's
# library from the source tree named by the test environment.
if {[catch {package require tcltest 2}]} {
    set tcl_library $env(KORVO_TEST_LIBRARY)
    set tcl_libPath [list $tcl_library [file dirname $tcl_library]]
    source [file join $tcl_library init.tcl]
    set auto_path $tcl_libPath
    package require tcltest 2
}

# Test files call cleanupTests themselves, which resets the counters: total the
# failures on the way through.
set ::korvoFailed 0
rename tcltest::cleanupTests tcltest::CleanupTestsCounted
# With Tk loaded, tcltest ends the process in cleanupTests with status 0,
# whatever failed: keep the process alive so that the status below tells.
proc tcltest::cleanupTests {args} {
    incr ::korvoFailed $tcltest::numTests(Failed)
    rename ::exit ::tcltest::KorvoExit
    proc ::exit {args} {}
    try {
        uplevel 1 [list tcltest::CleanupTestsCounted {*}$args]
    } finally {
        rename ::exit {}
        rename ::tcltest::KorvoExit ::exit
    }
}

# With Tk loaded (the window tests' driver) tcltest's cleanupTests ends the
# process itself, with status 0: failures must still make it non-zero.
rename ::exit ::korvoExit
proc ::exit {{code 0}} {
    if {$::korvoFailed > 0 && $code == 0} {
        set code 1
    }
    ::korvoExit $code
}

set testFile [lindex $argv 0]
tcltest::configure -testdir [file dirname $testFile] -verbose {body error}
set code [catch {uplevel #0 [list source $testFile]} msg opts]
tcltest::cleanupTests
if {$code} {
    puts stderr "error in $testFile: [dict get $opts -errorinfo]"
    exit 1
}
exit [expr {$::korvoFailed > 0}]
