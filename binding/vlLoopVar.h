/* The variable of a running vl::loop (see vlLoopVar.c). */
#ifndef VL_LOOPVAR_H
#define VL_LOOPVAR_H

#include <tcl.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The variable name resolves to in the current frame, counted so that it
 * stays while the loop runs; null when it is not a plain scalar. */
void* VlLoopVarFind(Tcl_Interp* interp, Tcl_Obj* name);
/* True when var is still a plain untraced scalar whose value is value. */
int VlLoopVarHolds(void* var, Tcl_Obj* value);
/* Lets go of a variable found by VlLoopVarFind (null is ignored). */
void VlLoopVarRelease(void* var);

#ifdef __cplusplus
}
#endif

#endif
