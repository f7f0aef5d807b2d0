// vl::select path ?criterion ...?: the row numbers of the rows of a view
// that satisfy every criterion, optionally sorted and windowed.
#include "vlSelect.h"
#include "vlbinding.h"

int VlTcl::SelectCmd() {
  TclSelector sel(interp, asView(objv[1]));

  if (sel.AddCriteria(*this, 2) != TCL_OK) return _error;

  // The list is built privately: the interpreter result is only replaced
  // once the selection has succeeded.
  Tcl_Obj* list = Tcl_NewObj();
  Tcl_IncrRefCount(list);
  int code = sel.DoSelect(list);
  if (code == TCL_OK) tcl_SetObjResult(list);
  Tcl_DecrRefCount(list);
  return code == TCL_OK ? Error() : Fail("selection failed", code);
}
