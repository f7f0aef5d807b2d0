# pack.tcl --
#
#	Packs directory trees into a Vellum database image and appends it to
#	the runtime's program code, giving a single executable that starts
#	with its files served from inside itself.
#
#	    korvo pack.tcl ?option ...? output ?source ...?
#	    korvo pack.tcl -list executable
#
#	A source is a path, optionally followed by "=" and the place in the
#	image: a directory's contents go below that place (default: the
#	root), a file becomes that path (default: its own name at the root).
#	Later sources replace earlier files of the same path. Names that begin
#	with "." are left out of directories.
#
#	Options may stand anywhere before "--":
#	    -runtime exe    take the program code (and the base tree) from exe;
#	                    default: the executable running this script
#	    -nobase         leave out the tree of the runtime's own image
#	    -exclude glob   leave out image paths that match glob (or lie in a
#	                    directory that does), from the base tree and from
#	                    directory sources (repeatable)
#	    -raw glob       store image paths that match glob uncompressed,
#	                    files of the base tree included (repeatable)
#	    -force          let sources replace the files the runtime itself
#	                    starts from (boot.tcl, config.tcl, lib/vfs and
#	                    the interpreter's library), which are refused
#	                    otherwise unless -nobase is given
#
#	Every other file is stored zlib-compressed exactly when that makes it
#	shorter. Modification times are kept.
#
#	The script needs only the static packages of the runtime, so the bare
#	runtime, which carries no script library, can run it.

namespace eval ::pack {
    variable usage "usage: pack.tcl ?-runtime exe? ?-nobase? ?-exclude glob?\
	    ?-raw glob? ?-force? output ?source ...?\n       pack.tcl -list\
	    executable"
    # Image paths the runtime reads while it starts: a source there would
    # replace the runtime's own start-up.
    variable reserved [list boot.tcl config.tcl lib/vfs lib/tcl[info tclversion]]
    variable layout {name:S parent:I {files {name:S size:I date:I contents:B}}}
}

proc ::pack::main {argv} {
    variable usage
    load {} De4zuv
    catch {load {} zlib}

    if {[lindex $argv 0] eq "-list"} {
	if {[llength $argv] != 2} {
	    error $usage
	}
	listImage [lindex $argv 1]
	return
    }

    set runtime [info nameofexecutable]
    set base 1
    set force 0
    set excludes {}
    set raws {}
    set paths {}
    while {[llength $argv]} {
	set argv [lassign $argv arg]
	switch -glob -- $arg {
	    -runtime {set argv [lassign $argv runtime]}
	    -nobase {set base 0}
	    -force {set force 1}
	    -exclude {set argv [lassign $argv pattern]; lappend excludes $pattern}
	    -raw {set argv [lassign $argv pattern]; lappend raws $pattern}
	    -- {lappend paths {*}$argv; break}
	    -* {error "unknown option \"$arg\"\n$usage"}
	    default {lappend paths $arg}
	}
    }
    if {![llength $paths]} {
	error $usage
    }
    set argv [lassign $paths output]

    checkRuntime $runtime $base
    set tree [dict create]
    if {$base} {
	set tree [baseTree $runtime $excludes]
    }
    foreach source $argv {
	set tree [addSource $tree $source $excludes]
    }
    if {$base && !$force} {
	checkReserved $tree
    }
    write $runtime $output $tree $raws
}

# The runtime must be program code (an ELF executable of this runtime,
# which carries its pre-init loader) and, unless the base tree is left
# out, carry an image.
proc ::pack::checkRuntime {runtime base} {
    native $runtime {
	if {![file isfile $runtime]} {
	    error "no runtime at \"$runtime\""
	}
	set f [open $runtime rb]
	try {
	    set code [read $f [imageStart $runtime]]
	} finally {
	    close $f
	}
    }
    if {[string range $code 0 3] ne "\x7fELF"
	    || [string first "proc korvoInit" $code] < 0} {
	error "\"$runtime\" is not a runtime: it holds no program code of this\
		runtime"
    }
    if {$base && ![hasImage $runtime]} {
	error "the runtime \"$runtime\" carries no image to start from\
		(use -nobase to pack one from scratch)"
    }
}

# Files from sources at paths the runtime itself needs are refused.
proc ::pack::checkReserved {tree} {
    variable reserved
    dict for {path entry} $tree {
	if {[lindex $entry 0] eq "file" && [excluded $path $reserved]} {
	    error "\"[lindex $entry 1]\" would be packed as \"$path\", a path\
		    the runtime starts from (use -force to pack it anyway)"
	}
    }
}

# ---------------------------------------------------------------------
# Collecting the tree: image path -> {dir} | {file source} | {stored ...}

# Whether path, or a directory above it, matches one of the patterns.
proc ::pack::excluded {path excludes} {
    while {$path ne "."} {
	foreach pattern $excludes {
	    if {[string match $pattern $path]} {
		return 1
	    }
	}
	set path [file dirname $path]
    }
    return 0
}

# An image path: relative, no "." or ".." elements.
proc ::pack::imagePath {path} {
    set names {}
    foreach name [file split $path] {
	if {[string match ./* $name]} {
	    set name [string range $name 2 end]
	}
	if {$name in {"" .}} {
	    continue
	}
	if {$name eq ".." || [string first / $name] >= 0} {
	    error "bad place in the image: \"$path\""
	}
	lappend names $name
    }
    if {![llength $names]} {
	return ""
    }
    return [join $names /]
}

proc ::pack::addSource {tree source excludes} {
    set place ""
    set explicit 0
    if {[regexp {^(.*?)=(.*)$} $source - source place]} {
	set explicit 1
    }
    set place [imagePath $place]
    if {[file isdirectory $source]} {
	if {$place ne ""} {
	    dict set tree $place {dir}
	}
	return [addDirectory $tree $source $place $excludes]
    }
    if {![file isfile $source]} {
	error "no such file or directory: \"$source\""
    }
    if {!$explicit} {
	set place [file tail $source]
    }
    if {$place eq ""} {
	error "a file cannot be the root of the image: \"$source\""
    }
    dict set tree $place [list file $source]
    return $tree
}

proc ::pack::addDirectory {tree dir place excludes} {
    foreach path [lsort [glob -nocomplain -directory $dir *]] {
	set name [file tail $path]
	set target [expr {$place eq "" ? $name : "$place/$name"}]
	if {[excluded $target $excludes]} {
	    continue
	}
	if {[file isdirectory $path]} {
	    dict set tree $target {dir}
	    set tree [addDirectory $tree $path $target $excludes]
	} elseif {[file isfile $path]} {
	    dict set tree $target [list file $path]
	}
    }
    return $tree
}

# The tree of exe's own image, with the stored bytes as they are.
proc ::pack::baseTree {exe excludes} {
    set tree [dict create]
    if {![hasImage $exe]} {
	return $tree
    }
    set db pack_base
    vl::file open $db $exe -readonly
    try {
	foreach {path row} [dirPaths $db] {
	    if {$path ne "" && ![excluded $path $excludes]} {
		dict set tree $path {dir}
	    }
	    vl::loop c $db.dirs!$row.files {
		lassign [vl::get $c name size date contents] name size date data
		set target [expr {$path eq "" ? $name : "$path/$name"}]
		if {![excluded $target $excludes]} {
		    dict set tree $target [list stored $size $date $data]
		}
	    }
	}
    } finally {
	vl::file close $db
    }
    return $tree
}

# Path and row of every directory of database db that is in use.
proc ::pack::dirPaths {db} {
    set n [vl::view size $db.dirs]
    set paths(0) ""
    set result [list "" 0]
    # Parents need not come before their children: resolve on demand.
    for {set row 1} {$row < $n} {incr row} {
	set path [dirPath $db $row paths]
	if {$path ne "-"} {
	    lappend result $path $row
	}
    }
    return $result
}

proc ::pack::dirPath {db row pathsVar} {
    upvar 1 $pathsVar paths
    if {[info exists paths($row)]} {
	return $paths($row)
    }
    set paths($row) -			;# Guards against cycles.
    lassign [vl::get $db.dirs!$row parent name] parent name
    if {$parent >= 0 && $parent < [vl::view size $db.dirs] && $name ne ""} {
	set up [dirPath $db $parent paths]
	if {$up ne "-"} {
	    set paths($row) [expr {$up eq "" ? $name : "$up/$name"}]
	}
    }
    return $paths($row)
}

# ---------------------------------------------------------------------
# The executable

# Evaluates body in the caller with path reachable as a native file. A
# runtime mounts its image on its own path, which hides the file itself:
# such a mount is lifted for the time of body.
proc ::pack::native {path body} {
    set path [file normalize $path]
    if {[llength [info commands ::vfs::filesystem]] == 0
	    || [catch {::vfs::filesystem info $path} handler]} {
	return [uplevel 1 $body]
    }
    ::vfs::filesystem unmount $path
    try {
	return [uplevel 1 $body]
    } finally {
	::vfs::filesystem mount $path $handler
    }
}

# Offset at which the database image of file begins: its size when it
# carries none.
proc ::pack::imageStart {file} {
    set f [open $file rb]
    try {
	seek $f 0 end
	set end [tell $f]
	while {$end >= 24} {
	    seek $f [expr {$end - 16}]
	    binary scan [read $f 16] cucu3Iucucu3Iu b0 c0 skip b1 c1 walk
	    set count0 [expr {([lindex $c0 0] << 16) | ([lindex $c0 1] << 8) | [lindex $c0 2]}]
	    set count1 [expr {([lindex $c1 0] << 16) | ([lindex $c1 1] << 8) | [lindex $c1 2]}]
	    if {$b1 == 0x80 && $count1 == 0 && $walk > 0} {
		# Foreign bytes behind the data, counted by a final skip mark.
		set end [expr {$end - 8 - $walk}]
		continue
	    }
	    if {$b0 != 0x80 || $count0 != 0 || $b1 != 0x80 || $count1 == 0} {
		break
	    }
	    set header [expr {$end - 16 - $skip}]
	    if {$header < 0} {
		break
	    }
	    seek $f $header
	    set mark [read $f 3]
	    if {$mark eq "JL\x1a" || $mark eq "LJ\x1a"} {
		return $header
	    }
	    break
	}
	seek $f 0 end
	return [tell $f]
    } finally {
	close $f
    }
}

proc ::pack::hasImage {exe} {
    native $exe {
	expr {[imageStart $exe] < [file size $exe]}
    }
}

proc ::pack::write {runtime output tree raws} {
    set tmp $output.pack[pid]
    native $runtime {
	set in [open $runtime rb]
	set out [open $tmp wb]
	try {
	    fcopy $in $out -size [imageStart $runtime]
	} finally {
	    close $in
	    close $out
	}
    }

    set db pack_out
    try {
	vl::file open $db $tmp
	variable layout
	vl::view layout $db.dirs $layout
	vl::row append $db.dirs name <root> parent -1
	fillImage $db $tree $raws
	vl::file commit $db
	vl::file close $db
	file attributes $tmp -permissions 0755
	file rename -force $tmp $output
    } on error {msg opts} {
	catch {vl::file close $db}
	file delete $tmp
	return -options $opts $msg
    }
}

proc ::pack::fillImage {db tree raws} {
    # Every directory, parents first: a path sorts before its extensions.
    set dirs(0) 0
    set rows(.) 0
    set files {}
    dict for {path entry} $tree {
	set parent [file dirname $path]
	while {$parent ne "."} {
	    set wanted($parent) 1
	    set parent [file dirname $parent]
	}
	if {[lindex $entry 0] eq "dir"} {
	    set wanted($path) 1
	} else {
	    lappend files $path
	}
    }
    foreach path [lsort [array names wanted]] {
	if {[dict exists $tree $path] && [lindex [dict get $tree $path] 0] ne "dir"} {
	    error "\"$path\" is both a file and a directory"
	}
	set rows($path) [vl::view size $db.dirs]
	vl::row append $db.dirs name [file tail $path] \
		parent $rows([file dirname $path])
    }

    foreach path [lsort $files] {
	set entry [dict get $tree $path]
	set view $db.dirs!$rows([file dirname $path]).files
	if {[lindex $entry 0] eq "stored"} {
	    lassign $entry - size date stored
	    if {[string length $stored] != $size && [excluded $path $raws]} {
		set stored [zlib decompress $stored]
	    }
	} else {
	    set source [lindex $entry 1]
	    set f [open $source rb]
	    set data [read $f]
	    close $f
	    set size [string length $data]
	    set date [file mtime $source]
	    set stored $data
	    if {![excluded $path $raws]} {
		set packed [zlib compress $data 9]
		if {[string length $packed] < $size} {
		    set stored $packed
		}
	    }
	}
	vl::row append $view name [file tail $path] size $size date $date \
		contents $stored
    }
}

# ---------------------------------------------------------------------
# Listing

proc ::pack::listImage {exe} {
    if {![hasImage $exe]} {
	error "no image in \"$exe\""
    }
    set db pack_list
    vl::file open $db $exe -readonly
    try {
	foreach {path row} [dirPaths $db] {
	    puts [format "%-10s %10s %10s  %s" dir - - [expr {$path eq "" ? "/" : "$path/"}]]
	    vl::loop c $db.dirs!$row.files {
		lassign [vl::get $c name size date] name size date
		set stored [vl::get $c -size contents]
		set target [expr {$path eq "" ? $name : "$path/$name"}]
		puts [format "%-10s %10d %10d  %s" \
			[expr {$stored == $size ? "raw" : "zlib"}] $size $stored $target]
	    }
	}
    } finally {
	vl::file close $db
    }
}

if {[catch {::pack::main $argv} msg]} {
    puts stderr "pack.tcl: $msg"
    exit 1
}
exit 0
