/*
 * The variable of a running vl::loop, found once: the loop asks it whether
 * it still holds the loop's cursor object, so that the cursor can move to
 * the next row in place instead of being stored by name on every row.
 *
 * Only a plain scalar without traces qualifies; anything else (an array
 * element, a link made by the body, a traced or unset variable) makes the
 * loop store the value by name, as before.
 */
#include "tclInt.h"

#include "vlLoopVar.h"

void* VlLoopVarFind(Tcl_Interp* interp, Tcl_Obj* name) {
  Var* arrayPtr = NULL;
  Var* varPtr = TclObjLookupVarEx(interp, name, NULL, 0, NULL, 0, 0, &arrayPtr);
  if (varPtr == NULL || arrayPtr != NULL || !TclIsVarScalar(varPtr) || TclIsVarArrayElement(varPtr)) return NULL;
  /* A variable in a hash table stays while it is counted, even unset. */
  if (TclIsVarInHash(varPtr)) VarHashRefCount(varPtr)++;
  return varPtr;
}

int VlLoopVarHolds(void* var, Tcl_Obj* value) {
  Var* varPtr = (Var*)var;
  return varPtr != NULL && !TclIsVarLink(varPtr) && !TclIsVarArray(varPtr) && !TclIsVarTraced(varPtr) &&
         !TclIsVarDeadHash(varPtr) && varPtr->value.objPtr == value;
}

void VlLoopVarRelease(void* var) {
  Var* varPtr = (Var*)var;
  if (varPtr == NULL || !TclIsVarInHash(varPtr)) return;
  VarHashRefCount(varPtr)--;
  if (TclIsVarUndefined(varPtr)) TclCleanupVar(varPtr, NULL);
}
