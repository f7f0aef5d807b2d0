/*
 * tevBpTable.c --
 *
 *	What the breakpoint commands have alike: a table of breakpoints by
 *	handle, a condition held by reference, and for tev::linebreak and
 *	tev::procbreak the same subcommands with the same words (add, info,
 *	configure -active -condition, remove) over a TevBpHead.
 */

#include "tevExt.h"

/* Keeps breakpoint records in hash tables keyed by the text of their handle, and serves the
   subcommands that work on them. TevBpCommand picks the subcommand and passes add, info and remove
   to the functions of the given kind, while configure is handled here because it touches just the
   TevBpHead that starts a record. TevBpCreate and TevBpDelete pair up: the first stores the record
   and takes a reference to its handle, the second undoes both. A condition sits in a slot that is
   NULL when there is none, and TevReplaceCondition keeps the reference counts right when it
   changes. */
void
TevReplaceCondition(
    Tcl_Obj **slotPtr,
    Tcl_Obj *conditionPtr)
{
    if (*slotPtr != NULL) {
	Tcl_DecrRefCount(*slotPtr);
	*slotPtr = NULL;
    }
    /* An empty condition counts as none and leaves the slot NULL. The old value is already
       released here, so the caller must hold its own reference to conditionPtr, as a command's
       argument words do, in case both are the same object. */
    if (conditionPtr != NULL && Tcl_GetCharLength(conditionPtr) > 0) {
	*slotPtr = conditionPtr;
	Tcl_IncrRefCount(conditionPtr);
    }
}

void *
TevFindByHandle(
    Tcl_Interp *interp,
    Tcl_HashTable *tablePtr,
    const char *kind,
    Tcl_Obj *handlePtr,
    Tcl_HashEntry **entryPtrPtr)
{
    Tcl_HashEntry *entryPtr =
	    Tcl_FindHashEntry(tablePtr, Tcl_GetString(handlePtr));

    if (entryPtr == NULL) {
	/* With a NULL kind a miss leaves the result alone, and the caller sets its own message, as
	   FindBreakpoint does. */
	if (kind != NULL) {
	    Tcl_SetObjResult(interp, Tcl_ObjPrintf("no %s \"%s\"", kind,
		    Tcl_GetString(handlePtr)));
	}
	return NULL;
    }
    if (entryPtrPtr != NULL) {
	*entryPtrPtr = entryPtr;
    }
    return Tcl_GetHashValue(entryPtr);
}

/* The handles come in hash order, not in order of creation. The list has no reference yet, so the
   caller must hand it on or hold it. */
Tcl_Obj *
TevHandleList(
    Tcl_HashTable *tablePtr)
{
    Tcl_Obj *listPtr = Tcl_NewListObj(0, NULL);
    Tcl_HashSearch search;
    Tcl_HashEntry *entryPtr;

    for (entryPtr = Tcl_FirstHashEntry(tablePtr, &search); entryPtr != NULL;
	    entryPtr = Tcl_NextHashEntry(&search)) {
	Tcl_ListObjAppendElement(NULL, listPtr, Tcl_NewStringObj(
		Tcl_GetHashKey(tablePtr, entryPtr), -1));
    }
    return listPtr;
}

static int
Configure(
    Tcl_Interp *interp,
    Tcl_HashTable *tablePtr,
    const char *kind,
    int objc,
    Tcl_Obj *const objv[]);

int
TevBpCommand(
    Tcl_Interp *interp,
    TevExt *extPtr,
    const TevBpKind *kindPtr,
    int objc,
    Tcl_Obj *const objv[])
{
    static const char *const subcommands[] = {
	"add", "info", "configure", "remove", NULL
    };
    enum { BP_ADD, BP_INFO, BP_CONFIGURE, BP_REMOVE };
    int index;

    if (objc < 2) {
	Tcl_WrongNumArgs(interp, 1, objv, "subcommand ?arg ...?");
	return TCL_ERROR;
    }
    if (Tcl_GetIndexFromObj(interp, objv[1], subcommands, "subcommand", 0,
	    &index) != TCL_OK) {
	return TCL_ERROR;
    }
    switch (index) {
    case BP_ADD:
	return kindPtr->add(interp, extPtr, objc, objv);
    case BP_INFO:
	return kindPtr->info(interp, extPtr, objc, objv);
    case BP_CONFIGURE:
	return Configure(interp, kindPtr->table(extPtr), kindPtr->kind, objc,
		objv);
    /* The lookup accepts unique prefixes, so "rem" ends up here just as "remove" does. */
    default:
	return kindPtr->remove(interp, extPtr, objc, objv);
    }
}

/* The size is that of the kind's whole record, which must begin with its TevBpHead. Zeroing all of
   it also clears the fields after the head and gives TevReplaceCondition the NULL slot it expects. */
TevBpHead *
TevBpCreate(
    Tcl_HashTable *tablePtr,
    size_t size,
    const char *prefix,
    int *counterPtr)
{
    TevBpHead *headPtr = (TevBpHead *) ckalloc(size);
    Tcl_HashEntry *entryPtr;
    int isNew;

    memset(headPtr, 0, size);
    /* With prefix "x" and a counter of 4 the handle is "x4" and the counter becomes 5. */
    headPtr->handle = Tcl_ObjPrintf("%s%d", prefix, (*counterPtr)++);
    Tcl_IncrRefCount(headPtr->handle);
    headPtr->active = 1;
    entryPtr = Tcl_CreateHashEntry(tablePtr, Tcl_GetString(headPtr->handle),
	    &isNew);
    Tcl_SetHashValue(entryPtr, headPtr);
    return headPtr;
}

/* This frees the whole record, so the caller must first release whatever its kind keeps beyond the
   head. The entry must be the one that holds headPtr. */
void
TevBpDelete(
    Tcl_HashEntry *entryPtr,
    TevBpHead *headPtr)
{
    Tcl_DeleteHashEntry(entryPtr);
    Tcl_DecrRefCount(headPtr->handle);
    TevReplaceCondition(&headPtr->condition, NULL);
    ckfree(headPtr);
}

/*
 * objv: info ?handle?. With a handle, *headPtrPtr is its breakpoint;
 * without, it is NULL and the result is the list of handles.
 */

int
TevBpInfoTarget(
    Tcl_Interp *interp,
    Tcl_HashTable *tablePtr,
    const char *kind,
    int objc,
    Tcl_Obj *const objv[],
    TevBpHead **headPtrPtr)
{
    *headPtrPtr = NULL;
    if (objc > 3) {
	Tcl_WrongNumArgs(interp, 2, objv, "?handle?");
	return TCL_ERROR;
    }
    if (objc == 2) {
	Tcl_SetObjResult(interp, TevHandleList(tablePtr));
	return TCL_OK;
    }
    *headPtrPtr = TevFindByHandle(interp, tablePtr, kind, objv[2], NULL);
    return (*headPtrPtr != NULL) ? TCL_OK : TCL_ERROR;
}

void
TevBpAppendState(
    Tcl_Obj *listPtr,
    const TevBpHead *headPtr)
{
    Tcl_ListObjAppendElement(NULL, listPtr, Tcl_NewStringObj("active", -1));
    Tcl_ListObjAppendElement(NULL, listPtr, Tcl_NewIntObj(headPtr->active));
    Tcl_ListObjAppendElement(NULL, listPtr, Tcl_NewStringObj("hits", -1));
    Tcl_ListObjAppendElement(NULL, listPtr, Tcl_NewIntObj(headPtr->hits));
    Tcl_ListObjAppendElement(NULL, listPtr, Tcl_NewStringObj("condition", -1));
    /* A missing condition is written as an empty value, so that names and values stay paired. */
    Tcl_ListObjAppendElement(NULL, listPtr,
	    headPtr->condition ? headPtr->condition : Tcl_NewObj());
}

/* objv: configure handle option value ?option value ...? */

static int
Configure(
    Tcl_Interp *interp,
    Tcl_HashTable *tablePtr,
    const char *kind,
    int objc,
    Tcl_Obj *const objv[])
{
    static const char *const options[] = {"-active", "-condition", NULL};
    enum { OPT_ACTIVE, OPT_CONDITION };
    TevBpHead *headPtr;
    int i;

    if (objc < 5 || (objc - 3) % 2 != 0) {
	Tcl_WrongNumArgs(interp, 2, objv, "handle option value ?option value ...?");
	return TCL_ERROR;
    }
    headPtr = TevFindByHandle(interp, tablePtr, kind, objv[2], NULL);
    if (headPtr == NULL) {
	return TCL_ERROR;
    }
    /* Options take effect one by one: in "-active 0 -bogus 1" the breakpoint is already inactive
       when the error is returned. */
    for (i = 3; i < objc; i += 2) {
	int index, active;

	if (Tcl_GetIndexFromObj(interp, objv[i], options, "option", 0,
		&index) != TCL_OK) {
	    return TCL_ERROR;
	}
	if (index == OPT_ACTIVE) {
	    if (Tcl_GetBooleanFromObj(interp, objv[i+1], &active) != TCL_OK) {
		return TCL_ERROR;
	    }
	    headPtr->active = active;
	} else {
	    TevReplaceCondition(&headPtr->condition, objv[i+1]);
	}
    }
    return TCL_OK;
}
