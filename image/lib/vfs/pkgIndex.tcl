# Package index of lib/vfs: the file system core with its scripts, the
# bootstrap of packed applications, and the database file system driver.
# Each version here is the one its package provides; Tcl refuses a package
# that provides another.

# Loads the static package and its scripts, so that vfs can be required in
# any interpreter, slaves included.
proc loadvfs {dir} {
    load {} vfs
    source [file join $dir vfsUtils.tcl]
    source [file join $dir vfslib.tcl]
}

package ifneeded vfs 1.2.1 [list loadvfs $dir]
package ifneeded stelo 1.2 [list source [file join $dir stelo.tcl]]
package ifneeded vfslib 1.3 [list source [file join $dir vfslib.tcl]]
package ifneeded vfs::vl4 1.9 [list source [file join $dir vl4vfs.tcl]]
package ifneeded vl4vfs 1.9 {package require vfs::vl4}
