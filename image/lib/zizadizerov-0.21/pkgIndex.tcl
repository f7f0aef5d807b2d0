# The debugger engine extension. The init prefix is given explicitly: the
# file name alone would not yield Zizadizerov_Init.
if {$::tcl_platform(os) eq "Linux"} {
    package ifneeded zizadizerov 0.21 \
        [list load [file join $dir libtevdebugger0.21.so] Zizadizerov]
} elseif {$::tcl_platform(platform) eq "windows"} {
    package ifneeded zizadizerov 0.21 [list load {} Zizadizerov]
}
