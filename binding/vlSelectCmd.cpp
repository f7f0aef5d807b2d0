// vl::select path ?criterion ...?: the row numbers of the rows of a view
// that satisfy every criterion, optionally sorted and windowed.
#include "vlSelect.h"
#include "vlbinding.h"

int VlSelectCmd(VlTcl& cmd) {
  TclSelector sel(cmd.interp, cmd.asView(cmd.objv[1]));

  int i = 2;
  while (i + 1 < cmd.objc) {
    Tcl_Obj* word = cmd.objv[i];
    int kind = TclSelector::kPlain;
    if (Tcl_GetString(word)[0] == '-') {
      kind = cmd.tcl_GetIndexFromObj(word, TclSelector::kOptions);
      if (kind < 0) return cmd.Error();
    }
    switch (kind) {
      case TclSelector::kPlain:
        sel.AddCondition(kind, word, cmd.objv[i + 1]);
        i += 2;
        break;
      case TclSelector::kFirst:
      case TclSelector::kCount: {
        int n = cmd.tcl_GetIntFromObj(cmd.objv[i + 1]);
        if (cmd.Error() != TCL_OK) return cmd.Error();
        (kind == TclSelector::kFirst ? sel._first : sel._count) = n;
        i += 2;
        break;
      }
      case TclSelector::kSort:
      case TclSelector::kRsort: {
        c4_View props = sel.GetAsProps(cmd.objv[i + 1]);
        for (int k = 0; k < props.NumProperties(); ++k) {
          sel._sortProps.AddProperty(props.NthProperty(k));
          if (kind == TclSelector::kRsort) sel._sortDown.AddProperty(props.NthProperty(k));
        }
        i += 2;
        break;
      }
      default:
        if (i + 2 >= cmd.objc) return cmd.Fail("not enough arguments");
        sel.AddCondition(kind, cmd.objv[i + 1], cmd.objv[i + 2]);
        i += 3;
        break;
    }
  }
  // A single word left at the end is ignored.

  // The list is built privately: the interpreter result is only replaced
  // once the selection has succeeded.
  Tcl_Obj* list = Tcl_NewObj();
  Tcl_IncrRefCount(list);
  int code = sel.DoSelect(list);
  if (code == TCL_OK) cmd.tcl_SetObjResult(list);
  Tcl_DecrRefCount(list);
  return code == TCL_OK ? cmd.Error() : cmd.Fail("selection failed", code);
}
