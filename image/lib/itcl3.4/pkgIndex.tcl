# Itcl 3.4, built against this interpreter. Its script library lies beside the
# shared library, which load copies out of the image to a temporary native file.
if {![package vsatisfies [package provide Tcl] 8.6]} {return}
package ifneeded Itcl 3.4 [list apply {{dir} {
    namespace eval ::itcl [list variable library $dir]
    load [file join $dir libitcl3.4.so] Itcl
}} $dir]
