# vl4vfs.tcl --
#
#	File system driver that presents a Vellum database as a directory
#	tree: open, file stat, glob, file mkdir, file delete and the rest work
#	on files kept in rows of the database. Layout of a mounted database:
#
#	    dirs[name:S,parent:I,files[name:S,size:I,date:I,contents:B]]
#
#	A directory is a row of dirs (row 0 is the root, parent -1; a removed
#	directory keeps its row with parent -99 and an empty name). Its files
#	are rows of its files subview. The stored contents are the zlib form
#	of the data exactly when their length differs from size.
#
#	The boot script evaluates this file straight from the database before
#	anything is mounted, so it needs nothing but De4zuv, vfs and the
#	procedures of vfsUtils.tcl and vfslib.tcl.

package require De4zuv
package require vfs
package provide vfs::vl4 1.9
package provide vl4vfs 1.9

namespace eval ::vl4vfs {
    namespace export mount umount

    # Files written through the driver are compressed when that makes them
    # shorter.
    variable compress 1
    # Interval of the periodic commit, in milliseconds.
    variable flush 5000
    # 1: uncompressed files are read from an in-memory copy; 0: through a
    # channel on the contents property itself.
    variable direct 0
    # 1: compressed files are inflated while they are read; 0: whole.
    variable zstreamed 0

    namespace eval v {
	# Counter of database tags.
	variable seq 0
	# Database tag to its mode: readwrite, translucent or readonly.
	variable mode
	array set mode {exe translucent}
	# Database tag to its pending periodic-commit timer.
	variable timer
	array set timer {}
	# Database tags whose storage was opened read-only.
	variable rostore
	array set rostore {}
	# Database tags that commit periodically once changed, whatever
	# their mode.
	variable commits
	array set commits {}
	# "tag,parent,name" to the directory row of that name.
	variable cache
	array set cache {}
	# Path of a files view to its file names in row order (10 at most).
	variable fcache
	array set fcache {}
	# Write channel to its position, the row it writes, the file's name
	# and what the row held before.
	variable wpos
	array set wpos {}
	variable wrow
	array set wrow {}
	variable wname
	array set wname {}
	variable wold
	array set wold {}
    }
}

namespace eval ::vfs::vl4 {}

# A debugging aid: history is not available in every interpreter.
if {[info exists ::env(VFS_DEBUG)] && [info commands history] eq ""} {
    proc history {args} {}
}

if {![info exists ::auto_index(lassign)] && [info commands lassign] eq ""} {
    set ::auto_index(lassign) {
	proc lassign {list args} {
	    foreach name $args {
		upvar 1 $name var
		set var [lindex $list 0]
		set list [lrange $list 1 end]
	    }
	    return $list
	}
    }
}

# ---------------------------------------------------------------------
# Mounting

# vfs::vl4::Mount vlfile local ?option ...? --
#
#	Opens the database file vlfile (a new in-memory one when empty) and
#	mounts it on local. Returns the database tag.

proc ::vfs::vl4::Mount {vlfile local args} {
    if {$vlfile ne ""} {
	if {![catch {file readlink $vlfile} target]} {
	    set vlfile [file join [file dirname $vlfile] $target]
	}
	set vlfile [file normalize $vlfile]
    }
    set db [::vl4vfs::_mount $vlfile {*}$args]
    if {[catch {
	::vfs::filesystem mount $local [list ::vfs::vl4::handler $db]
    } msg opts]} {
	::vl4vfs::_umount $db
	return -options $opts $msg
    }
    ::vfs::RegisterMount $local [list ::vfs::vl4::Unmount $db]
    return $db
}

# vfs::vl4::Unmount db local --
#
#	Unmounts local and closes its database, committing what the mount
#	would have committed later. Mounts inside local go first.

proc ::vfs::vl4::Unmount {db local} {
    ::vfs::unmountBelow $local
    ::vfs::filesystem unmount $local
    ::vl4vfs::_umount $db
}

# vl4vfs::_mount ?file? ?option ...? --
#
#	Opens a database under a new tag and prepares its layout. Without
#	options a file database commits every flush milliseconds once it has
#	been changed, and when it is unmounted; with -nocommit it commits once
#	it has been changed; with -readonly it refuses changes. A database
#	that nothing changed is never written: its file stays as it was.

proc ::vl4vfs::_mount {{file ""} args} {
    set db vl4vfs[incr v::seq]
    if {$file eq ""} {
	vl::file open $db
	init $db
	set v::mode($db) translucent
	return $db
    }

    set readonly 0
    set nocommit 0
    foreach arg $args {
	switch -- [::tcl::prefix match -error {} \
		{-readonly -extend -nocommit -shared} $arg] {
	    -readonly {set readonly 1}
	    -nocommit {set nocommit 1}
	}
    }
    # The storage commits at close only once a change has been made
    # (setupCommits): a close that commits unchanged data rewrites it.
    vl::file open $db $file {*}$args -nocommit
    if {[catch {init $db} msg opts]} {
	vl::file close $db
	return -options $opts $msg
    }
    if {$readonly} {
	set v::rostore($db) 1
	set v::mode($db) readonly
    } elseif {$nocommit} {
	set v::mode($db) readwrite
    } else {
	set v::mode($db) translucent
	set v::commits($db) 1
    }
    return $db
}

# vl4vfs::init db --
#
#	Declares the directory layout and makes sure that row 0 is the root.

proc ::vl4vfs::init {db} {
    vl::view layout $db.dirs \
	    {name:S parent:I {files {name:S size:I date:I contents:M}}}
    if {[vl::view size $db.dirs] == 0} {
	vl::row append $db.dirs name <root> parent -1
    }
    vl::set $db.dirs!0 parent -1
}

# vl4vfs::_umount db --
#
#	Closes the database and forgets everything known about it. A mount
#	that committed periodically commits a last time first; its failure is
#	reported after the database has been closed.

proc ::vl4vfs::_umount {db} {
    set failed 0
    if {[info exists v::timer($db)]} {
	after cancel $v::timer($db)
	set failed [catch {vl::file commit $db} msg opts]
    }
    forget $db
    vl::file close $db
    if {$failed} {
	return -options $opts $msg
    }
}

proc ::vl4vfs::forget {db} {
    array unset v::mode $db
    array unset v::timer $db
    array unset v::rostore $db
    array unset v::commits $db
    array unset v::cache [string map {* \\* ? \\? [ \\[} $db],*
    array unset v::fcache [string map {* \\* ? \\? [ \\[} $db].*
}

# vl4vfs::mount local vlfile ?option ...? and vl4vfs::umount local --
#
#	Older entry points.

proc ::vl4vfs::mount {local vlfile args} {
    ::vfs::vl4::Mount $vlfile $local {*}$args
}

proc ::vl4vfs::umount {local} {
    foreach {db file} [vl::file open] {
	if {$file eq $local} {
	    ::vfs::filesystem unmount $local
	    _umount $db
	    return
	}
    }
    tclLog "umount $local? [vl::file open]"
}

# ---------------------------------------------------------------------
# Commits

# vl4vfs::periodicCommit db --
#
#	Commits now and again every flush milliseconds. A failing commit is a
#	background error; the next one is already scheduled.

proc ::vl4vfs::periodicCommit {db} {
    variable flush
    set v::timer($db) [after $flush [list ::vl4vfs::periodicCommit $db]]
    vl::file commit $db
}

# vl4vfs::setupCommits db --
#
#	After a change: a readwrite database, or one mounted to commit,
#	starts committing periodically, and commits when it is closed. A
#	readwrite database commits at once; should that fail, nothing is
#	scheduled and the error is the caller's.

proc ::vl4vfs::setupCommits {db} {
    variable flush
    if {![info exists v::mode($db)] || [info exists v::timer($db)]} {
	return
    }
    if {$v::mode($db) eq "readwrite"} {
	vl::file commit $db
    } elseif {![info exists v::commits($db)] || $v::mode($db) eq "readonly"} {
	return
    }
    vl::file autocommit $db
    set v::timer($db) [after $flush [list ::vl4vfs::periodicCommit $db]]
}

# ---------------------------------------------------------------------
# Mount attributes

proc ::vfs::vl4::attributes {db} {
    return {state commit}
}

proc ::vfs::vl4::state {db args} {
    if {[llength $args] > 1} {
	return -code error "Wrong num args"
    }
    if {![llength $args]} {
	return $::vl4vfs::v::mode($db)
    }
    set value [lindex $args 0]
    if {$value ni [::vfs::states]} {
	return -code error "invalid state $value, must be one of:\
		[::vfs::states]"
    }
    # Commits of a storage opened read-only could only fail.
    if {$value eq "readwrite" && [info exists ::vl4vfs::v::rostore($db)]} {
	return -code error "cannot make a database opened read-only readwrite"
    }
    # A mode that cannot be served leaves the old one in place.
    set old $::vl4vfs::v::mode($db)
    set ::vl4vfs::v::mode($db) $value
    if {[catch {::vl4vfs::setupCommits $db} msg opts]} {
	set ::vl4vfs::v::mode($db) $old
	return -options $opts $msg
    }
}

proc ::vfs::vl4::commit {db args} {
    if {[llength $args] > 1} {
	return -code error "Wrong num args"
    }
    if {![llength $args]} {
	return [expr {$::vl4vfs::v::mode($db) ne "readonly"}]
    }
    set value [lindex $args 0]
    if {$value ni {0 1}} {
	return -code error "invalid commit value $value, must be 0,1"
    }
}

# ---------------------------------------------------------------------
# Path lookup

proc ::vl4vfs::Fail {code} {
    ::vfs::filesystem posixerror $::vfs::posix($code)
}

proc ::vl4vfs::Writable {db} {
    if {[info exists v::mode($db)] && $v::mode($db) eq "readonly"} {
	Fail EROFS
    }
}

# vl4vfs::Elements path --
#
#	The names along path. Tcl resolves "." and ".." before a path reaches
#	a mounted file system; should such an element or an absolute one
#	arrive anyway, it names nothing here rather than leaving the
#	database.

proc ::vl4vfs::Elements {path} {
    set names {}
    foreach name [file split $path] {
	if {[string match ./* $name]} {
	    set name [string range $name 2 end]	;# file split's escape of ~
	}
	if {$name eq "" || $name eq "."} {
	    continue
	}
	if {$name eq ".." || [string first / $name] >= 0} {
	    Fail ENOENT
	}
	lappend names $name
    }
    return $names
}

# vl4vfs::Subdir db parent name --
#
#	The row of the directory name in the directory row parent, or -1.

proc ::vl4vfs::Subdir {db parent name} {
    set key $db,$parent,$name
    if {[info exists v::cache($key)]} {
	return $v::cache($key)
    }
    set row [vl::select $db.dirs -count 1 parent $parent name $name]
    if {$row eq ""} {
	return -1
    }
    set v::cache($key) $row
}

# vl4vfs::FileNames db dir --
#
#	The names of the files of directory row dir, in row order.

proc ::vl4vfs::FileNames {db dir} {
    set key $db.dirs!$dir.files
    if {![info exists v::fcache($key)]} {
	if {[array size v::fcache] >= 10} {
	    array unset v::fcache
	}
	set names {}
	vl::loop c $key {
	    lappend names [vl::get $c name]
	}
	set v::fcache($key) $names
    }
    return $v::fcache($key)
}

# vl4vfs::Lookup db path --
#
#	Where path lives: {dir row} or {file dirrow filerow}. ENOENT when it
#	does not exist.

proc ::vl4vfs::Lookup {db path} {
    set names [Elements $path]
    set dir 0
    foreach name [lrange $names 0 end-1] {
	set dir [Subdir $db $dir $name]
	if {$dir < 0} {
	    Fail ENOENT
	}
    }
    set last [lindex $names end]
    if {$last eq "" || $last eq ":"} {
	return [list dir $dir]
    }
    if {[info exists v::cache($db,$dir,$last)]} {
	return [list dir $v::cache($db,$dir,$last)]
    }
    set file [lsearch -exact [FileNames $db $dir] $last]
    if {$file >= 0} {
	return [list file $dir $file]
    }
    set sub [Subdir $db $dir $last]
    if {$sub < 0} {
	Fail ENOENT
    }
    return [list dir $sub]
}

# vl4vfs::stat db path ?arrayName? --
#
#	1 when path exists (ENOENT otherwise); with arrayName also fills the
#	caller's array with its stat record.

proc ::vl4vfs::stat {db path {arrayName ""}} {
    set where [Lookup $db $path]
    if {$arrayName eq ""} {
	return 1
    }
    upvar 1 $arrayName sb
    if {[lindex $where 0] eq "dir"} {
	set row $db.dirs![lindex $where 1]
	array set sb [list type directory view $db.dirs ino $row \
		atime 0 ctime 0 mtime 0 mode 0o777 \
		nlink [expr {[vl::view size $row.files] + 1}] \
		size 0 csize 0 uid 0 gid 0]
    } else {
	lassign $where - dir file
	set row $db.dirs!$dir.files!$file
	lassign [vl::get $row size date] size date
	array set sb [list type file view $db.dirs!$dir.files ino $row \
		atime $date ctime $date mtime $date mode 0o777 nlink 1 \
		size $size csize [vl::get $row -size contents] uid 0 gid 0]
    }
    return 1
}

# vl4vfs::getdir db path ?pattern? --
#
#	The names of the directories and files in directory path that match
#	pattern, sorted, each once. Empty when path is no directory.

proc ::vl4vfs::getdir {db path {pattern *}} {
    if {[catch {Lookup $db $path} where] || [lindex $where 0] ne "dir"} {
	return {}
    }
    set dir [lindex $where 1]
    set names {}
    foreach row [vl::select $db.dirs parent $dir -glob name $pattern] {
	lappend names [vl::get $db.dirs!$row name]
    }
    foreach row [vl::select $db.dirs!$dir.files -glob name $pattern] {
	lappend names [vl::get $db.dirs!$dir.files!$row name]
    }
    return [lsort -unique $names]
}

# ---------------------------------------------------------------------
# Changes

# vl4vfs::mkdir db path --
#
#	Creates directory path and every missing level above it.

proc ::vl4vfs::mkdir {db path} {
    Writable $db
    set dir 0
    foreach name [Elements $path] {
	if {[lsearch -exact [FileNames $db $dir] $name] >= 0} {
	    Fail EROFS
	}
	set sub [Subdir $db $dir $name]
	if {$sub < 0} {
	    set sub [vl::view size $db.dirs]
	    vl::row append $db.dirs name $name parent $dir
	    set v::cache($db,$dir,$name) $sub
	}
	set dir $sub
    }
    setupCommits $db
}

# vl4vfs::delete db path ?recursive? --
#
#	Removes a file, or a directory (with its contents when recursive).

proc ::vl4vfs::delete {db path {recursive 0}} {
    Writable $db
    Remove $db $path $recursive
    setupCommits $db
}

proc ::vl4vfs::Remove {db path recursive} {
    set where [Lookup $db $path]
    if {[lindex $where 0] eq "file"} {
	DeleteFile $db {*}[lrange $where 1 end]
	return
    }

    set dir [lindex $where 1]
    if {$dir == 0} {
	Fail EBUSY			;# The root stays.
    }
    set entries [getdir $db $path]
    if {[llength $entries] && !$recursive} {
	Fail ENOTEMPTY
    }
    foreach name $entries {
	Remove $db [file join $path $name] 1
    }
    lassign [vl::get $db.dirs!$dir parent name] parent name
    unset -nocomplain v::cache($db,$parent,$name)
    unset -nocomplain v::fcache($db.dirs!$dir.files)
    vl::set $db.dirs!$dir parent -99 name ""
    vl::view size $db.dirs!$dir.files 0
}

# Deletes file row file of directory row dir; the cached names keep
# matching the row numbers.
proc ::vl4vfs::DeleteFile {db dir file} {
    set view $db.dirs!$dir.files
    vl::row delete $view!$file
    if {[info exists v::fcache($view)]} {
	set v::fcache($view) [lreplace $v::fcache($view) $file $file]
    }
}

# vl4vfs::mtime db path time --
#
#	Sets the modification time of a file; returns time.

proc ::vl4vfs::mtime {db path time} {
    Writable $db
    set where [Lookup $db $path]
    if {[lindex $where 0] eq "file"} {
	lassign $where - dir file
	vl::set $db.dirs!$dir.files!$file date $time
	setupCommits $db
    }
    return $time
}

# ---------------------------------------------------------------------
# Opening and storing files

proc ::vfs::vl4::open {db file mode permissions} {
    switch -- $mode {
	"" - r {
	    return [::vl4vfs::OpenRead $db $file]
	}
	a - w - w+ {
	    return [::vl4vfs::OpenWrite $db $file $mode]
	}
	default {
	    return -code error "illegal access mode \"$mode\""
	}
    }
}

proc ::vl4vfs::OpenRead {db file} {
    variable zstreamed
    variable direct
    set where [Lookup $db $file]
    if {[lindex $where 0] ne "file"} {
	Fail EISDIR
    }
    lassign $where - dir row
    set row $db.dirs!$dir.files!$row
    set size [vl::get $row size]
    set clen [vl::get $row -size contents]

    if {$clen != $size} {
	if {$zstreamed} {
	    set fd [vl::channel $row contents]
	    fconfigure $fd -translation binary
	    return [list [::vfs::zstream decompress $fd $clen $size]]
	}
	return [list [MemChannel \
		[::vfs::zip -mode decompress [vl::get $row contents]]]]
    }
    if {$direct} {
	return [list [MemChannel [vl::get $row contents]]]
    }
    return [list [vl::channel $row contents read]]
}

# An in-memory channel holding data, positioned at its start.
proc ::vl4vfs::MemChannel {data} {
    set fd [::vfs::memchan]
    fconfigure $fd -translation binary
    puts -nonewline $fd $data
    fconfigure $fd -translation auto
    seek $fd 0
    return $fd
}

# vl4vfs::OpenWrite db file mode --
#
#	A channel whose bytes go straight into the file's row, through a
#	channel on its contents (read, written and positioned as a file is),
#	and that stores the file when it is closed (vl4vfs::do_close):
#	compressed there, in pieces, when that is shorter. Nothing holds a
#	second copy of the data, so a large file costs about its own size in
#	memory. While it is written the row holds the data as written so far,
#	its size their length, as a native file being written would show
#	them; while it is stored the size is -1. Storing at close time
#	lets a failure reach the script that closes the channel; the row then
#	goes back to what it held before. Mode "a" starts from the current
#	data and appends to it; "w" and "w+" start empty.

proc ::vl4vfs::OpenWrite {db file mode} {
    variable compress
    Writable $db
    set created 0
    if {[catch {Lookup $db $file} where opts]} {
	if {[lindex [dict get $opts -errorcode] 1] ne "ENOENT"} {
	    return -options $opts $where
	}
	set where [Create $db $file]
	set created 1
    }
    if {[lindex $where 0] ne "file"} {
	Fail EISDIR
    }
    lassign $where - dir row
    set row $db.dirs!$dir.files!$row
    set old {}
    if {!$created} {
	set old [vl::get $row size date contents]
    }

    # "z": try compression when storing. A compressed file that is
    # appended to stays compressed.
    set zip $compress
    if {$mode eq "a" && !$created} {
	lassign $old size - stored
	if {[string length $stored] != $size} {
	    vl::set $row contents [::vfs::zip -mode decompress $stored]
	    set zip 1
	}
	unset stored
    } else {
	vl::set $row contents ""
    }
    vl::set $row size [vl::get $row -size contents]
    if {$zip} {
	append mode z
    }
    set modes [expr {$mode eq "w+" || $mode eq "w+z" ? {read write} : {write}}]
    set fd [chan create $modes \
	    [list ::vl4vfs::WriteChannel $db $mode $created]]
    set v::wrow($fd) $row
    set v::wname($fd) [file tail $file]
    set v::wold($fd) $old
    set v::wpos($fd) [vl::get $row -size contents]
    return [list $fd]
}

# Appends an empty file row for path; returns its place as Lookup would.
proc ::vl4vfs::Create {db path} {
    set where [Lookup $db [file dirname $path]]
    if {[lindex $where 0] ne "dir"} {
	Fail ENOTDIR
    }
    set dir [lindex $where 1]
    set name [file tail $path]
    set view $db.dirs!$dir.files
    set row [vl::view size $view]
    vl::row append $view name $name size 0 date [clock seconds]
    if {[info exists v::fcache($view)]} {
	lappend v::fcache($view) $name
    }
    return [list file $dir $row]
}

# The row of the file that write channel fd writes: files removed before
# it in the meantime move it up.
proc ::vl4vfs::WriteRow {fd} {
    upvar #0 ::vl4vfs::v::wrow($fd) row
    set row [Relocate [lindex [split $row .] 0] $row $::vl4vfs::v::wname($fd)]
}

# Runs body with channel var on the contents of the file that write
# channel fd writes, positioned at pos.
proc ::vl4vfs::OnContents {fd mode var body} {
    upvar 1 $var ch
    set ch [vl::channel [WriteRow $fd] contents $mode]
    try {
	fconfigure $ch -translation binary -buffering none
	if {$mode ne "write"} {
	    seek $ch $::vl4vfs::v::wpos($fd)
	}
	uplevel 1 $body
    } finally {
	close $ch
    }
}

# The handler of a write channel (chan create).
proc ::vl4vfs::WriteChannel {db mode created cmd fd args} {
    upvar #0 ::vl4vfs::v::wpos($fd) pos
    switch -- $cmd {
	initialize {
	    return {initialize finalize watch read write seek}
	}
	finalize {
	    try {
		do_close $db $fd $mode [WriteRow $fd] $created
	    } finally {
		unset -nocomplain pos v::wname($fd) v::wrow($fd) v::wold($fd)
	    }
	}
	watch {}
	read {
	    OnContents $fd read ch {
		set data [read $ch [lindex $args 0]]
	    }
	    incr pos [string length $data]
	    return $data
	}
	write {
	    set data [lindex $args 0]
	    set size [vl::get [WriteRow $fd] -size contents]
	    if {[string match a* $mode]} {
		set pos $size
	    }
	    OnContents $fd append ch {
		if {$pos > $size} {
		    # Written past the end: the gap reads as zero bytes.
		    seek $ch 0 end
		    puts -nonewline $ch [string repeat \0 [expr {$pos - $size}]]
		}
		puts -nonewline $ch $data
	    }
	    incr pos [string length $data]
	    set row [WriteRow $fd]
	    vl::set $row size [vl::get $row -size contents]
	    return [string length $data]
	}
	seek {
	    lassign $args offset base
	    switch -- $base {
		current {incr offset $pos}
		end {incr offset [vl::get [WriteRow $fd] -size contents]}
	    }
	    if {$offset < 0} {
		return -code error "invalid argument"
	    }
	    set pos $offset
	}
    }
}

# vl4vfs::Compress row size --
#
#	The zlib form of the size bytes in the contents of row, made in
#	pieces; empty when it would not be shorter. The compressed form is
#	held beside the data until it replaces it: data that its first 4 MB
#	show to shrink by less than half stays as it is, so that the two never
#	take more than one and a half times its size.

proc ::vl4vfs::Compress {row size} {
    set in [vl::channel $row contents]
    fconfigure $in -translation binary
    set z [zlib stream compress]
    set packed [binary format a0 ""]
    set taken 0
    try {
	while 1 {
	    set piece [read $in 65536]
	    incr taken [string length $piece]
	    if {[string length $piece]} {
		$z put $piece
	    } else {
		$z put -finalize ""
	    }
	    # Appending keeps the pieces one byte array.
	    append packed [$z get]
	    set length [string length $packed]
	    if {$length >= $size
		    || ($taken >= 4194304 && $length > $taken / 2)} {
		return ""
	    }
	    if {![string length $piece]} {
		return $packed
	    }
	}
    } finally {
	$z close
	close $in
    }
}

# vl4vfs::do_close db channel mode row ?created? --
#
#	Stores the file that channel wrote into row: compressed when mode
#	holds "z" and that makes it shorter, else as written, and sets its
#	size and date. Should storing fail, the row goes back to what it held
#	before (a file created by the open is removed) and the error reaches
#	whoever closed the channel.

proc ::vl4vfs::do_close {db fd mode row {created 0}} {
    if {![string match *\[aw\]* $mode]} {
	return -code error "vl4vfs::do_close called with bad mode: $mode"
    }
    try {
	set size [vl::get $row -size contents]
	vl::set $row size -1 date [clock seconds]
	if {[string match *z* $mode]} {
	    set packed [Compress $row $size]
	    if {[string length $packed]} {
		# Emptied first, the data is released before its replacement
		# is copied in.
		vl::set $row contents ""
		vl::set $row contents $packed
	    }
	    unset packed
	}
	vl::set $row size $size
    } on error {msg opts} {
	catch {
	    if {$created} {
		regexp {^[^!]*!(\d+)\.files!(\d+)$} $row - dir file
		DeleteFile $db $dir $file
	    } else {
		lassign $v::wold($fd) size date contents
		vl::set $row contents $contents size $size date $date
	    }
	}
	return -options $opts $msg
    }
    setupCommits $db
    return
}

# The row path of the file name that was at row when its channel was
# opened: files removed before it in the meantime moved it up. ENOENT
# when the file itself is gone.
proc ::vl4vfs::Relocate {db row name} {
    regexp {^(.*)!(\d+)$} $row - view index
    if {[catch {vl::get $row name} now] || $now ne $name} {
	regexp {!(\d+)\.files$} $view - dir
	set index [lsearch -exact [FileNames $db $dir] $name]
	if {$index < 0} {
	    Fail ENOENT
	}
    }
    return $view!$index
}

proc ::vfs::vl4::stat {db name} {
    ::vl4vfs::stat $db $name sb
    set sb(ino) 0
    array get sb
}

proc ::vfs::vl4::access {db name mode} {
    if {$mode & 2} {
	::vl4vfs::Writable $db
    }
    ::vl4vfs::stat $db $name
}

proc ::vfs::vl4::matchindirectory {db path actualpath pattern types} {
    if {$pattern eq ""} {
	if {[catch {::vl4vfs::stat $db $path}]} {
	    return {}
	}
	set names [::vfs::matchCorrectTypes $types [list $actualpath]]
	return $names
    }
    set names [::vfs::matchCorrectTypes $types \
	    [::vl4vfs::getdir $db $path $pattern] $actualpath]
    set result {}
    foreach name $names {
	lappend result [file join $actualpath $name]
    }
    return $result
}

proc ::vfs::vl4::createdirectory {db name} {
    ::vl4vfs::mkdir $db $name
}

proc ::vfs::vl4::removedirectory {db name recursive} {
    ::vl4vfs::delete $db $name $recursive
}

proc ::vfs::vl4::deletefile {db name} {
    ::vl4vfs::delete $db $name
}

proc ::vfs::vl4::fileattributes {db root relative args} {
    switch -- [llength $args] {
	0 {
	    return [::vfs::listAttributes]
	}
	1 {
	    return [::vfs::attributesGet $root $relative [lindex $args 0]]
	}
	2 {
	    ::vl4vfs::Writable $db
	    return [::vfs::attributesSet $root $relative {*}$args]
	}
    }
}

proc ::vfs::vl4::utime {db path actime mtime} {
    set where [::vl4vfs::Lookup $db $path]
    if {[lindex $where 0] eq "file"} {
	lassign $where - dir file
	vl::set $db.dirs!$dir.files!$file date $mtime
	::vl4vfs::setupCommits $db
    }
}

# vfs::vl4::handler db cmd root relative actualpath ?arg ...? --
#
#	The handler tclvfs calls for every file operation below a mount.

proc ::vfs::vl4::handler {db cmd root relative actualpath args} {
    # A failure is the answer to the file system core (a missing file is
    # ENOENT), not an error of the running program: it is caught here, so
    # that a debugger does not take it for one, and handed on.
    set code [catch {
	switch -- $cmd {
	    matchindirectory {
		matchindirectory $db $relative $actualpath {*}$args
	    }
	    fileattributes {
		fileattributes $db $root $relative {*}$args
	    }
	    stat - access - open - createdirectory - removedirectory -
	    deletefile - utime {
		$cmd $db $relative {*}$args
	    }
	    default {
		return -code error "vl4vfs: unknown operation \"$cmd\""
	    }
	}
    } result opts]
    if {$code == 1} {
	return -options $opts $result
    }
    return $result
}
