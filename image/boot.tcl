# boot.tcl --
#
#	The first script of the runtime, read out of the executable's own
#	database by the pre-init loader. It defines tclInit, which the
#	interpreter's library initialisation calls in place of its own: the
#	script library, the encodings and every package then come from the
#	image, mounted as a file system on the executable's own path.

proc tclInit {} {
    rename tclInit {}

    global tcl_library tcl_libPath tcl_version auto_path
    set exe [info nameofexecutable]
    set tcl_library [file join $exe lib tcl$tcl_version]
    set tcl_libPath [list $tcl_library [file join $exe lib]]
    unset -nocomplain ::tclDefaultLibrary

    # The main interpreter mounts the image; trusted slaves use that mount.
    if {[info exists ::tcl_rcFileName]} {
	load {} pwb
	load {} vfs

	# Nothing is mounted yet: read the driver with raw database access.
	set lib [vl::select exe.dirs -count 1 parent 0 name lib]
	set dir [vl::select exe.dirs -count 1 parent $lib name vfs]
	foreach name {vfsUtils vfslib vl4vfs} {
	    set row exe.dirs!$dir.files![vl::select exe.dirs!$dir.files \
		    -count 1 name $name.tcl]
	    set script [vl::get $row contents]
	    if {[string length $script] != [vl::get $row size]} {
		set script [zlib decompress $script]
	    }
	    uplevel #0 $script
	}
	set ::vl4vfs::zstreamed 1

	vfs::filesystem mount $exe [list ::vfs::vl4::handler exe]
	librarypath [info library]
	if {[encoding system] eq "identity"} {
	    switch -- $::tcl_platform(platform) {
		windows {encoding system cp1252}
		macintosh {encoding system macRoman}
		default {encoding system iso8859-1}
	    }
	}

	# The executable's name may read differently in the encoding that is
	# valid now.
	vfs::filesystem unmount $exe
	set exe [info nameofexecutable]
	set tcl_library [file join $exe lib tcl$tcl_version]
	set tcl_libPath [list $tcl_library [file join $exe lib]]
	vfs::filesystem mount $exe [list ::vfs::vl4::handler exe]
    }

    # Packages are installed in the image, nowhere else.
    set ::tcl_pkgPath [list [file join $exe lib]]

    namespace eval ::vfs {variable korvo_version 1}
    catch {uplevel #0 [list source [file join $exe config.tcl]]}
    uplevel #0 [list source [file join $tcl_library init.tcl]]

    # Packages come from the image alone: drop what init.tcl added from
    # outside, and keep only module paths inside the image. The module
    # defaults would look beside the executable's directory (and probe the
    # paths there): tm.tcl runs without them, and its roots lie inside.
    set auto_path $tcl_libPath
    if {![interp issafe]} {
	set f [open [file join $tcl_library tm.tcl]]
	set tm [read $f]
	close $f
	if {[regsub {\nif \{!\[interp issafe\]\} \{::tcl::tm::Defaults\}\s*$} \
		$tm \n tm]} {
	    uplevel #0 $tm
	    ::tcl::tm::roots [list [file dirname $tcl_library]]
	} else {
	    uplevel #0 [list source [file join $tcl_library tm.tcl]]
	}
	foreach path [::tcl::tm::path list] {
	    if {![string match [string map {* \\* ? \\? [ \\[} $exe]/* $path]} {
		::tcl::tm::path remove $path
	    }
	}
    }
}
