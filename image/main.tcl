package require stelo
stelo::startup

# The debug adapter needs no display: it serves an editor instead.
if {[lindex $argv 0] in {--dap --dap-port}} {
    source [file join $::stelo::topdir dap main.tcl]
    return
}

package require Tk

source [file join $::stelo::topdir debugger.tcl]
