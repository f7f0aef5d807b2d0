# places.tcl --
#
#	Where a stopped program stands at each level, as a file and a line.
#	The engine gives the text being run at a level (a sourced file, a
#	procedure body, an evaluated script) and the offset of its current
#	command; the text is found in the files the program has sourced, which
#	gives the file and the line its text begins on.

namespace eval ::dap::places {
    variable files [dict create]	;# Normalised path -> contents.
    variable texts [dict create]	;# Text -> {file firstLine newlines id}.
    variable nextId 0
}

# Makes a file a candidate for texts not found so far.
proc ::dap::places::know {path} {
    variable files
    variable texts
    if {$path eq ""} {
	return
    }
    set path [file normalize $path]
    if {[dict exists $files $path]} {
	return
    }
    set contents ""
    if {[catch {
	set f [open $path r]
	set contents [read $f]
	close $f
    }]} {
	catch {close $f}
    }
    dict set files $path $contents
    # Texts not found before may lie in this file.
    dict for {text place} $texts {
	if {[lindex $place 0] eq ""} {
	    dict unset texts $text
	}
    }
}

proc ::dap::places::Lookup {text} {
    variable files
    variable texts
    variable nextId
    if {[dict exists $texts $text]} {
	return [dict get $texts $text]
    }
    set file ""
    set first 1
    dict for {path contents} $files {
	set at [string first $text $contents]
	if {$at >= 0} {
	    set file $path
	    set first [expr {1 + [regexp -all \n [string range $contents 0 [expr {$at - 1}]]]}]
	    break
	}
    }
    set newlines {}
    foreach pair [regexp -all -inline -indices \n $text] {
	lappend newlines [lindex $pair 0]
    }
    set place [list $file $first $newlines [incr nextId]]
    dict set texts $text $place
    return $place
}

# The place of level at the current stop: {file line textId}. The file is
# empty when the text lies in no known file; the line then counts within
# the text.
proc ::dap::places::at {level} {
    lassign [tev::runplace $level] text offset
    lassign [Lookup $text] file first newlines id
    set before [expr {[lsearch -bisect -integer $newlines [expr {$offset - 1}]] + 1}]
    if {$file eq ""} {
	set first 1
    }
    return [list $file [expr {$first + $before}] $id]
}

# The current command's text at level (for display of unknown sources).
proc ::dap::places::command {level} {
    lassign [tev::runplace $level] text offset length
    return [string range $text $offset [expr {$offset + $length - 1}]]
}
