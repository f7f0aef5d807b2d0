/*
 * korvo.h --
 *
 *	Declarations shared by the runtime's entry, application init and the
 *	statically linked packages.
 */

#ifndef KORVO_H
#define KORVO_H

#include <tcl.h>

#ifdef __cplusplus
extern "C" {
#endif

/* argv[0] exactly as the process received it. */
extern const char *korvoArgv0;

int Korvo_AppInit(Tcl_Interp *interp);
/* korvoPreload.c: loads the library KORVO_PRELOAD names, if any. */
int Korvo_Preload(Tcl_Interp *interp);

DLLEXPORT int Pwb_Init(Tcl_Interp *interp);
DLLEXPORT int De4zuv_Init(Tcl_Interp *interp);
DLLEXPORT int Rechan_Init(Tcl_Interp *interp);
DLLEXPORT int Vfs_Init(Tcl_Interp *interp);
DLLEXPORT int Zlib_Init(Tcl_Interp *interp);

#ifdef __cplusplus
}
#endif

#endif /* KORVO_H */
