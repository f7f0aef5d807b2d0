# places.tcl --
#
#	Where a stopped program stands at a level, as a file and a line: the
#	engine's own answer (from the interpreter's line tables). Code that
#	was not sourced from a file has no file; its line then counts within
#	the text being run.

namespace eval ::dap::places {
    variable contents [dict create]	;# path -> text, of files read here
}

# The text source would run of path, or "" when it cannot be read.
proc ::dap::places::Contents {path} {
    variable contents
    if {![dict exists $contents $path]} {
	set text ""
	catch {
	    set f [open $path r]
	    set text [read $f]
	    close $f
	}
	dict set contents $path $text
    }
    return [dict get $contents $path]
}

# {file line} of level at the current stop.
proc ::dap::places::at {level} {
    set where [tev::location $level]
    set file [dict get $where file]
    set line [dict get $where line]
    if {$file eq "" && $level == 0 && [info script] ne ""} {
	# The top level of a file being sourced: the engine may know only
	# the line (it does so for a file whose last command is a loop); the
	# file is the one being sourced if the text is its.
	set script [file normalize [info script]]
	if {[lindex [tev::runplace 0] 0] eq [Contents $script]} {
	    set file $script
	}
    }
    if {$file eq "" || $line <= 0} {
	lassign [tev::runplace $level] text offset
	set line [expr {1 + [regexp -all \n [string range $text 0 [expr {$offset - 1}]]]}]
	set file ""
    }
    return [list $file $line]
}
