# vfslib.tcl --
#
#	Channel and compression services of the virtual file system, in
#	namespace ::vfs: compression and checksums on top of the zlib command,
#	in-memory channels and streaming inflater channels on top of reflected
#	channels (rechan). A compressed file read through a stream channel is
#	inflated piece by piece and never held in memory as a whole.
#
#	Evaluated after vfsUtils.tcl, whose fall-backs it replaces; it may be
#	evaluated straight from the database at start-up.

package require Tcl 8.4
package provide vfslib 1.3

namespace eval ::vfs {
    # Counter for the names of stream inflater commands.
    variable zseq 0
}

# The static package brings the stream inflaters; the interpreter's own
# zlib command alone does for the one-shot forms.
catch {load {} zlib}
if {[llength [info commands ::zlib]]} {

    # vfs::zip -mode {compress|decompress} ?-nowrap 1? data --
    #
    #	Compresses or inflates data in zlib format, or raw with -nowrap 1.

    proc ::vfs::zip {args} {
	if {[llength $args] < 3 || [lindex $args 0] ne "-mode"} {
	    return -code error "usage: zip -mode {compress|decompress} data"
	}
	switch -glob -- [lindex $args 1] {
	    c* {set ops {compress deflate}}
	    d* {set ops {decompress inflate}}
	    default {
		return -code error "usage: zip -mode {compress|decompress} data"
	    }
	}
	set raw [expr {[llength $args] > 4 && [lindex $args 2] eq "-nowrap"
		&& [lindex $args 3] eq "1"}]
	return [zlib [lindex $ops $raw] [lindex $args end]]
    }

    proc ::vfs::crc {data} {
	return [zlib crc32 $data]
    }
}

catch {load {} rechan}
if {[llength [info commands ::rechan]]} {

    # vfs::memchan --
    #
    #	A new, empty in-memory channel for reading and writing. It grows
    #	only at its end: a write inside the data fails. Like a file it is
    #	blocking: reads end at the end of the data, never at a short piece.

    proc ::vfs::memchan {} {
	set fd [rechan ::vfs::memchan_handler 6]
	fconfigure $fd -blocking 1
	set ::vfs::_memchan_buf($fd) ""
	set ::vfs::_memchan_pos($fd) 0
	return $fd
    }

    proc ::vfs::memchan_handler {cmd fd args} {
	upvar #0 ::vfs::_memchan_buf($fd) buf ::vfs::_memchan_pos($fd) pos
	switch -- $cmd {
	    seek {
		lassign $args offset whence
		switch -- $whence {
		    1 - current {incr offset $pos}
		    2 - end {incr offset [string length $buf]}
		}
		return [set pos $offset]
	    }
	    read {
		set data [string range $buf $pos \
			[expr {$pos + [lindex $args 0] - 1}]]
		incr pos [string length $data]
		return $data
	    }
	    write {
		if {$pos < [string length $buf]} {
		    return -code error "vfs memchan: sorry no inline write yet"
		}
		set data [lindex $args 0]
		append buf $data
		incr pos [string length $data]
		return [string length $data]
	    }
	    close {
		unset buf pos
		return
	    }
	    default {
		return -code error "bad cmd in memchan_handler: $cmd"
	    }
	}
    }

    # vfs::zstream mode ifd clen ilen --
    #
    #	A read-only channel delivering the inflation of the clen compressed
    #	bytes on channel ifd (mode "decompress": zlib format, "inflate":
    #	raw), ilen bytes in all. The channel owns ifd and closes it. It is
    #	blocking, as a file is: a non-blocking channel would end reads and
    #	gets at every short piece of inflated data.

    proc ::vfs::zstream {mode ifd clen ilen} {
	if {$mode ni {decompress inflate}} {
	    return -code error \
		    "bad mode \"$mode\": must be decompress or inflate"
	}
	set zcmd _zstream_[incr ::vfs::zseq]
	zlib s$mode $zcmd
	set fd [rechan [list ::vfs::zstream_handler $zcmd $ifd $clen $ilen \
		s$mode] 2]
	fconfigure $fd -blocking 1
	set ::vfs::_zstream_pos($fd) 0
	return $fd
    }

    proc ::vfs::zstream_handler {zcmd ifd clen ilen imode cmd fd {a1 ""} {a2 ""}} {
	upvar #0 ::vfs::_zstream_pos($fd) pos
	switch -- $cmd {
	    read {
		set n $a1
		if {$pos + $n > $ilen} {
		    set n [expr {$ilen - $pos}]
		}
		set data ""
		while {$n > 0} {
		    if {[$zcmd fill] == 0} {
			set size [expr {$clen - [tell $ifd]}]
			if {$size > 4096} {
			    set size 4096
			}
			if {$size > 0} {
			    $zcmd fill [read $ifd $size]
			}
		    }
		    set got [$zcmd drain $n]
		    if {[string length $got] == 0} {
			break
		    }
		    append data $got
		    incr pos [string length $got]
		    incr n -[string length $got]
		}
		return $data
	    }
	    seek {
		switch -- $a2 {
		    1 - current {incr a1 $pos}
		    2 - end {incr a1 $ilen}
		}
		if {$a1 < $pos} {
		    # Inflation only runs forward: start again.
		    rename $zcmd {}
		    zlib $imode $zcmd
		    seek $ifd 0
		    set pos 0
		}
		while {$pos < $a1} {
		    set n [expr {$a1 - $pos}]
		    if {$n > 4096} {
			set n 4096
		    }
		    if {[string length [zstream_handler $zcmd $ifd $clen $ilen \
			    $imode read $fd $n]] == 0} {
			break
		    }
		}
		return $pos
	    }
	    close {
		catch {rename $zcmd {}}
		catch {close $ifd}
		unset -nocomplain pos
		return
	    }
	    default {
		return -code error "bad cmd in zstream_handler: $cmd"
	    }
	}
    }
}

# Kept for older callers.
proc ::vfs::normalize {path} {
    return [file normalize $path]
}
