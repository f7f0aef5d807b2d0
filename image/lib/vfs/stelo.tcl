# stelo.tcl --
#
#	Bootstrap of applications packed into a database: tells how the
#	application was started, finds its directory and package path,
#	mounts a packed script file on itself, and ends the process with a
#	visible message when start-up fails.

package provide stelo 1.2

namespace eval ::stelo {}

# An auto-load entry for lassign, for interpreters that lack the command.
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

# stelo::startup --
#
#	How the application was started: "stelosolo" (inside the runtime's own
#	image), "stelo" (a packed file mounted on itself), "unwrapped" (an
#	unpacked directory started by its script), "tclhttpd", "plugin",
#	"service" or "sourced". Sets ::stelo::topdir unless it exists, and
#	adds the application's lib directory to auto_path.

proc ::stelo::startup {} {
    set script [file normalize [info script]]
    set topdir [file dirname $script]
    if {![info exists ::stelo::topdir]} {
	set ::stelo::topdir $topdir
    }
    # The image is mounted on the executable's path: compare the two in
    # the same normalised form, whatever path the process was started by.
    if {$topdir eq [file normalize [info nameofexecutable]]} {
	return stelosolo
    }
    if {[file isdirectory [file join $topdir lib]]} {
	autoextend [file join $topdir lib]
    }
    if {[info exists ::argv0]} {
	set a0 [file normalize $::argv0]
	if {$topdir eq $a0} {
	    return stelo
	}
	if {$script eq $a0} {
	    return unwrapped
	}
    }
    if {[llength [info procs ::Httpd_Server]]} {
	return tclhttpd
    }
    if {[info exists ::embed_args]} {
	return plugin
    }
    if {[info exists ::tcl_service]} {
	return service
    }
    return sourced
}

# stelo::header driver ?option ...? --
#
#	For a packed file that is itself a script: mounts the file on its own
#	path with the named driver and sources main.tcl from inside it, in the
#	caller's scope. Any failure ends the process.

proc ::stelo::header {driver args} {
    if {[catch {
	package require ${driver}vfs
	set script [file normalize [info script]]
	::vfs::${driver}::Mount $script $script {*}$args
	uplevel 1 [list source [file join $script main.tcl]]
    }]} {
	panic $::errorInfo
    }
}

# stelo::autoextend dir --
#
#	Appends the normalised dir to auto_path unless it is listed already.

proc ::stelo::autoextend {dir} {
    set dir [file normalize $dir]
    if {![info exists ::auto_path] || $dir ni $::auto_path} {
	lappend ::auto_path $dir
    }
    return
}

# stelo::remount ?option ...? --
#
#	Mounts the application's directory again, with new options, through
#	the mount command of the driver that serves it.

proc ::stelo::remount {args} {
    set handler [::vfs::filesystem info $::stelo::topdir]
    ::vfs::unmount $::stelo::topdir
    regsub {handler$} [lindex $handler 0] Mount mount
    $mount $::stelo::topdir $::stelo::topdir {*}$args
}

# stelo::panic msg --
#
#	Shows msg where the user can see it and ends the process with a
#	failure status.

proc ::stelo::panic {msg} {
    if {[llength [info commands ::wm]]} {
	catch {wm withdraw .}
	tk_messageBox -icon error -type ok -title "Fatal error" -message $msg
    } elseif {[llength [info commands ::eventlog]]} {
	eventlog error $msg
    } else {
	puts stderr $msg
    }
    exit 1
}
