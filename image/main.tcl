package require stelo
stelo::startup

package require Tk

source [file join $::stelo::topdir debugger.tcl]



