/*
 * korvoAppInit.c --
 *
 *	The runtime's application init: the static package table, the per-user
 *	start-up file, the pre-init loader that boots from the executable's own
 *	database, and the rule that makes the image's main.tcl the start-up script.
 */

#include "korvo.h"
#include <tclInt.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

typedef struct StaticPackage {
    const char *name;
    Tcl_PackageInitProc *initProc;
} StaticPackage;

/* Registration order matters: it is the order "info loaded" reports. */
static const StaticPackage staticPackages[] = {
    {"De4zuv", De4zuv_Init},
    {"pwb", Pwb_Init},
    {"rechan", Rechan_Init},
    {"vfs", Vfs_Init},
    {"zlib", Zlib_Init},
    {NULL, NULL}
};

/*
 * Opens the executable as the read-only storage "exe", reads boot.tcl from the
 * root of its embedded tree (inflating it when its stored length differs from
 * its size) and evaluates it. Without an image, setup.tcl in the current
 * directory takes its place.
 */
static const char preInitScript[] =
    "proc korvoInit {} {\n"
    "rename korvoInit {}\n"
    "load {} De4zuv\n"
    "vl::file open exe [info nameofexecutable] -readonly\n"
    "set n [vl::select exe.dirs!0.files name boot.tcl]\n"
    "if {$n != \"\"} {\n"
    "set s [vl::get exe.dirs!0.files!$n contents]\n"
    "if {![string length $s]} { error \"empty boot.tcl\" }\n"
    "catch {load {} zlib}\n"
    "if {[vl::get exe.dirs!0.files!$n size] != [string length $s]} {\n"
    "set s [zlib decompress $s]\n"
    "}\n"
    "} else {\n"
    "set f [open setup.tcl]\n"
    "set s [read $f]\n"
    "close $f\n"
    "}\n"
    "uplevel #0 $s\n"
    "}\n"
    "korvoInit";

/* Result: the new argv0 when the image has main.tcl; otherwise "continue". */
static const char mainScriptRule[] =
    "if {[file isfile [file join [info nameofexe] main.tcl]]} {\n"
    "if {[info commands console] != {}} { console hide }\n"
    "set tcl_interactive 0\n"
    "incr argc\n"
    "set argv [linsert $argv 0 $argv0]\n"
    "set argv0 [file join [info nameofexe] main.tcl]\n"
    "} else continue\n";

/*
 * The runtime's own file as one canonical path, so that the image mounts
 * on the same path that [info script] and [file normalize] give for the
 * files inside it. The name the interpreter found from argv[0] serves when
 * it leads to this very file; otherwise (started with another argv[0], or
 * found through PATH under another name) the kernel's link to the running
 * executable does. Result: static storage, or NULL when neither works.
 */
static const char *
FindSelf(void)
{
    static char resolved[PATH_MAX];
    const char *found = Tcl_GetNameOfExecutable();
    struct stat self, named;

    if (stat("/proc/self/exe", &self) != 0) {
	return NULL;
    }
    if (found == NULL || *found == '\0' || stat(found, &named) != 0
	    || named.st_dev != self.st_dev || named.st_ino != self.st_ino) {
	found = "/proc/self/exe";
    }
    return realpath(found, resolved);
}

int
Korvo_AppInit(Tcl_Interp *interp)
{
    const StaticPackage *pkg;
    const char *self = FindSelf();
    const char *found = Tcl_GetNameOfExecutable();

    if (self != NULL && (found == NULL || strcmp(self, found) != 0)) {
	korvoArgv0 = self;
	Tcl_FindExecutable(self);
    }

    for (pkg = staticPackages; pkg->name != NULL; pkg++) {
	Tcl_StaticPackage(NULL, pkg->name, pkg->initProc, NULL);
    }

    Tcl_SetVar(interp, "tcl_rcFileName", "~/.korvorc", TCL_GLOBAL_ONLY);
    TclSetPreInitScript(preInitScript);

    if (Tcl_Init(interp) == TCL_ERROR) {
	return TCL_ERROR;
    }

    if (Tcl_Eval(interp, mainScriptRule) == TCL_OK) {
	Tcl_Obj *scriptPath = Tcl_GetStartupScript(NULL);
	int hadScript = (scriptPath != NULL);

	Tcl_SetStartupScript(Tcl_GetObjResult(interp), NULL);
	if (!hadScript) {
	    Tcl_Eval(interp, "incr argc -1; set argv [lrange $argv 1 end]");
	}
    }

    /*
     * The per-user start-up file is for interactive use alone, as in tclsh:
     * commands piped in run without it.
     */
    if (Tcl_GetStartupScript(NULL) == NULL) {
	const char *interactive = Tcl_GetVar(interp, "tcl_interactive",
		TCL_GLOBAL_ONLY);

	if (interactive == NULL || strcmp(interactive, "1") != 0) {
	    Tcl_UnsetVar(interp, "tcl_rcFileName", TCL_GLOBAL_ONLY);
	}
    }

    /*
     * Errors caught during start-up leave no trace. Resetting the result
     * copies pending error information into errorInfo, so it comes first.
     */
    Tcl_ResetResult(interp);
    Tcl_SetVar(interp, "errorInfo", "", TCL_GLOBAL_ONLY);
    return TCL_OK;
}
