# vfsUtils.tcl --
#
#	Script-level helpers of the virtual file system core, for handlers and
#	for scripts that mount: POSIX error codes, glob type filtering, file and
#	mount attributes, and the registry of unmount commands. Also fall-back
#	versions of the channel and compression procedures that vfslib.tcl
#	replaces with ones built on rechan and zlib.
#
#	This file may be evaluated straight from the database at start-up, so
#	it relies on nothing but the vfs package itself.

package require Tcl 8.4

namespace eval ::vfs {
    # Mount point (normalised) to the command prefix that unmounts it.
    variable _unmountCmd
    array set _unmountCmd {}

    # The states a mount can be in, for drivers that offer a -state
    # attribute. Also available as the command vfs::states.
    variable states {readwrite translucent readonly}

    # POSIX error codes of Linux, for "vfs::filesystem posixerror".
    variable posix
    array set posix {
	EPERM 1 ENOENT 2 ESRCH 3 EINTR 4 EIO 5 ENXIO 6 E2BIG 7 ENOEXEC 8
	EBADF 9 ECHILD 10 EAGAIN 11 EWOULDBLOCK 11 ENOMEM 12 EACCES 13
	EFAULT 14 ENOTBLK 15 EBUSY 16 EEXIST 17 EXDEV 18 ENODEV 19
	ENOTDIR 20 EISDIR 21 EINVAL 22 ENFILE 23 EMFILE 24 ENOTTY 25
	ETXTBSY 26 EFBIG 27 ENOSPC 28 ESPIPE 29 EROFS 30 EMLINK 31 EPIPE 32
	EDOM 33 ERANGE 34 EDEADLK 35 ENAMETOOLONG 36 ENOLCK 37 ENOSYS 38
	ENOTEMPTY 39 ELOOP 40 ENOMSG 42 EIDRM 43 ENOSTR 60 ENODATA 61
	ETIME 62 ENOSR 63 EREMOTE 66 ENOLINK 67 EPROTO 71 EMULTIHOP 72
	EBADMSG 74 EOVERFLOW 75 EILSEQ 84 EUSERS 87 ENOTSOCK 88
	EDESTADDRREQ 89 EMSGSIZE 90 EPROTOTYPE 91 ENOPROTOOPT 92
	EPROTONOSUPPORT 93 ESOCKTNOSUPPORT 94 EOPNOTSUPP 95 ENOTSUP 95
	EPFNOSUPPORT 96 EAFNOSUPPORT 97 EADDRINUSE 98 EADDRNOTAVAIL 99
	ENETDOWN 100 ENETUNREACH 101 ENETRESET 102 ECONNABORTED 103
	ECONNRESET 104 ENOBUFS 105 EISCONN 106 ENOTCONN 107 ESHUTDOWN 108
	ETOOMANYREFS 109 ETIMEDOUT 110 ECONNREFUSED 111 EHOSTDOWN 112
	EHOSTUNREACH 113 EALREADY 114 EINPROGRESS 115 ESTALE 116
	EDQUOT 122 ECANCELED 125
    }
}

proc ::vfs::states {} {
    variable states
    return $states
}

# vfs::matchCorrectTypes types filelist ?inDir? --
#
#	The elements of filelist whose file type is among the glob type mask
#	types (0 accepts every type). Elements are taken relative to inDir.

proc ::vfs::matchCorrectTypes {types filelist {inDir ""}} {
    if {$types == 0} {
	return $filelist
    }
    # The bits of Tcl's glob type mask, by the words of [file type].
    set bits {blockSpecial 1 characterSpecial 2 directory 4 fifo 8 file 16
	link 32 socket 64}
    set result {}
    foreach name $filelist {
	set path [expr {$inDir eq "" ? $name : [file join $inDir $name]}]
	if {[catch {file type $path} type] || ![dict exists $bits $type]} {
	    continue
	}
	if {$types & [dict get $bits $type]} {
	    lappend result $name
	}
    }
    return $result
}

# vfs::listAttributes --
#
#	The file attributes a mounted file offers, as on native files of
#	this platform.

proc ::vfs::listAttributes {} {
    return {-group -owner -permissions}
}

# vfs::attributesGet root stem index --
#
#	The value of attribute number index (of vfs::listAttributes) for the
#	file stem below the mount point root, taken from its stat record.

proc ::vfs::attributesGet {root stem index} {
    set path [expr {$stem eq "" ? $root : [file join $root $stem]}]
    file stat $path s
    switch -- [lindex [listAttributes] $index] {
	-group {return $s(gid)}
	-owner {return $s(uid)}
	-permissions {return [format %0#5o [expr {$s(mode) & 07777}]]}
	default {return -code error "bad attribute index \"$index\""}
    }
}

# vfs::attributesSet root stem index value --
#
#	Mounted files keep no owners or permissions of their own: setting an
#	attribute is refused rather than silently dropped.

proc ::vfs::attributesSet {root stem index value} {
    ::vfs::filesystem posixerror $::vfs::posix(EPERM)
}

# vfs::attributes mountpoint ?-attribute? ?value -attribute value ...? --
#
#	The attributes of a mount, served by the driver whose handler serves
#	the mount point: its procedure "attributes" (in the handler's namespace)
#	names them, and the procedure of each name reads or sets one. Called
#	like [file attributes]: alone it lists every -name and value, with one
#	attribute its value, with pairs it sets them.

proc ::vfs::attributes {mountpoint args} {
    set handler [::vfs::filesystem info $mountpoint]
    set ns [namespace qualifiers [lindex $handler 0]]
    set extra [lrange $handler 1 end]
    set names [${ns}::attributes {*}$extra]
    set options {}
    foreach name $names {
	lappend options -$name
    }

    if {[llength $args] == 0} {
	set result {}
	foreach name $names {
	    lappend result -$name [${ns}::$name {*}$extra]
	}
	return $result
    }
    if {[llength $args] == 1} {
	set name [string range [::tcl::prefix match -message attribute \
		$options [lindex $args 0]] 1 end]
	return [${ns}::$name {*}$extra]
    }
    if {[llength $args] % 2} {
	return -code error "value for \"[lindex $args end]\" missing"
    }
    foreach {option value} $args {
	set name [string range [::tcl::prefix match -message attribute \
		$options $option] 1 end]
	${ns}::$name {*}$extra $value
    }
    return
}

# vfs::RegisterMount mountpoint unmountcmd --
#
#	Remembers how to unmount mountpoint: vfs::unmount calls unmountcmd
#	with the mount point appended.

proc ::vfs::RegisterMount {mountpoint unmountcmd} {
    variable _unmountCmd
    set _unmountCmd([file normalize $mountpoint]) $unmountcmd
    return
}

# vfs::unmount mountpoint --
#
#	Unmounts with the registered command, which also releases whatever
#	the mount holds; a mount without one is simply unmounted.

proc ::vfs::unmount {mountpoint} {
    variable _unmountCmd
    unmountBelow $mountpoint
    set key [file normalize $mountpoint]
    if {![info exists _unmountCmd($key)]} {
	::vfs::filesystem unmount $mountpoint
	return
    }
    set cmd $_unmountCmd($key)
    unset _unmountCmd($key)
    uplevel #0 [linsert $cmd end $mountpoint]
}

# vfs::unmountBelow mountpoint --
#
#	Unmounts every mount that lies inside mountpoint, the deepest first,
#	each as vfs::unmount would: a mount inside another must not outlive
#	it, open and unseen.

proc ::vfs::unmountBelow {mountpoint} {
    set prefix [file normalize $mountpoint]/
    set inner {}
    foreach path [::vfs::filesystem info] {
	if {[string first $prefix [file normalize $path]] == 0} {
	    lappend inner $path
	}
    }
    foreach path [lsort -decreasing $inner] {
	unmount $path
    }
}

# Fall-backs, replaced by vfslib.tcl. Compression uses the interpreter's
# own zlib command; in-memory channels need the reflected channels that
# vfslib.tcl brings.

proc ::vfs::memchan {} {
    return -code error "vfs::memchan: in-memory channels need the package\
	    vfslib (with rechan)"
}

proc ::vfs::zip {args} {
    if {[llength $args] < 3 || [lindex $args 0] ne "-mode"
	    || ![string match {[cd]*} [lindex $args 1]]} {
	return -code error "usage: zip -mode {compress|decompress} data"
    }
    set raw [expr {[llength $args] > 4 && [lindex $args 2] eq "-nowrap"
	    && [lindex $args 3] eq "1"}]
    set op [dict get {c {compress deflate} d {decompress inflate}} \
	    [string index [lindex $args 1] 0]]
    return [zlib [lindex $op $raw] [lindex $args end]]
}

proc ::vfs::crc {data} {
    return [zlib crc32 $data]
}
