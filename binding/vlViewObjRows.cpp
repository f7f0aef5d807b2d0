// View object subcommands on rows and values: close, delete, exists, find,
// get, properties, insert, open, search, select, set, size and loop.
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "vlSelect.h"
#include "vlViewObj.h"

namespace {

// Owns one reference to a Tcl object for the length of a call.
struct ObjHold {
  Tcl_Obj* obj;
  explicit ObjHold(Tcl_Obj* o) : obj(o) { Tcl_IncrRefCount(obj); }
  ~ObjHold() { Tcl_DecrRefCount(obj); }
};

void DropList(Tcl_Obj* list) {
  Tcl_IncrRefCount(list);
  Tcl_DecrRefCount(list);
}

}  // namespace

int VlView::CloseCmd() {
  if (cmdToken != nullptr) Tcl_DeleteCommandFromToken(interp, cmdToken);
  Tcl_ResetResult(interp);
  return TCL_OK;
}

int VlView::DeleteCmd() {
  int first = asIndex(objv[2], true);
  long count = 1;
  if (objc > 3) count = (long)asIndex(objv[3], true) - first + 1;
  if (_error != TCL_OK) return _error;
  long rest = view.GetSize() - first;
  if (count > rest) count = rest;
  if (count > 0) {
    if (CheckResizable(view) != TCL_OK) return _error;
    view.RemoveAt(first, (int)count);
    RowsMoved();
  }
  Tcl_ResetResult(interp);
  return TCL_OK;
}

int VlView::ExistsCmd() {
  Tcl_WideInt index = -1;
  long rows = view.GetSize();
  if (Tcl_GetWideIntFromObj(nullptr, objv[2], &index) != TCL_OK)
    index = strcmp(Tcl_GetString(objv[2]), "end") == 0 ? rows - 1 : -1;
  return tcl_SetObjResult(Tcl_NewBooleanObj(index >= 0 && index < rows));
}

int VlView::FindCmd() {
  c4_Row key;
  if (SetPairs(key, objc - 2, objv + 2) != TCL_OK) return _error;
  int row = view.Find(key, 0);
  if (row < 0) return Fail("not found");
  return tcl_SetObjResult(Tcl_NewIntObj(row));
}

int VlView::GetCmd() {
  int index = asIndex(objv[2], false);
  if (_error != TCL_OK) return _error;
  c4_RowRef row = view[index];

  if (objc == 3) {
    Tcl_Obj* list = Tcl_NewObj();
    for (int i = 0; i < view.NumProperties() && _error == TCL_OK; ++i) {
      const c4_Property& prop = view.NthProperty(i);
      if (prop.Type() == 'V') continue;
      tcl_ListObjAppendElement(list, Tcl_NewStringObj(prop.Name(), -1));
      tcl_ListObjAppendElement(list, GetValue(row, prop));
    }
    if (_error != TCL_OK) return DropList(list), _error;
    return tcl_SetObjResult(list);
  }

  if (objc == 4) {
    Tcl_Obj* value = GetValue(row, AsProperty(objv[3], view));
    return value != nullptr ? tcl_SetObjResult(value) : _error;
  }

  Tcl_Obj* list = Tcl_NewObj();
  for (int i = 3; i < objc && _error == TCL_OK; ++i) tcl_ListObjAppendElement(list, GetValue(row, AsProperty(objv[i], view)));
  if (_error != TCL_OK) return DropList(list), _error;
  return tcl_SetObjResult(list);
}

int VlView::PropertiesCmd() { return tcl_SetObjResult(VlPropertyList(view)); }

int VlView::InsertCmd() {
  int index = asIndex(objv[2], true);
  if (_error != TCL_OK) return _error;
  // Every value is converted before the view changes: a hash or ordered
  // view places the row where its key belongs (or onto the row with that
  // key), so nothing at index could be taken back reliably afterwards.
  // The whole row goes in at once, so a keyed view sees its real key.
  // Plain values into a view of its own columns go in as one step.
  if (_error == TCL_OK && (objc - 3) % 2 == 0 && ConvertPairs(view, objc - 3, objv + 3)) {
    if (_error != TCL_OK || CheckResizable(view) != TCL_OK || CheckGrowth(view, (t4_i64)view.GetSize() + 1) != TCL_OK)
      return _error;
    if (view.InsertValues(index, NumPairs(), PairProps(), PairValues())) {
      RowsMoved();
      return tcl_SetObjResult(Tcl_NewIntObj(index));
    }
  }
  c4_Row row;
  if (SetPairs(row, objc - 3, objv + 3) != TCL_OK) return _error;
  if (CheckResizable(view) != TCL_OK || CheckGrowth(view, (t4_i64)view.GetSize() + 1) != TCL_OK) return _error;
  view.InsertAt(index, row);
  RowsMoved();
  return tcl_SetObjResult(Tcl_NewIntObj(index));
}

int VlView::OpenCmd() {
  int index = asIndex(objv[2], false);
  c4_Property prop = Prop(objv[3]);
  if (_error != TCL_OK) return _error;
  if (prop.Type() != 'V') return Fail("bad property: must be a view");
  c4_View sub = c4_ViewRef(view[index], prop);
  return NewView(sub);
}

namespace {

// -1, 0 or +1: key against the value of prop in row.
template <class T>
int Order(T a, T b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

}  // namespace

int VlView::SearchCmd() {
  c4_Property prop = Prop(objv[2]);
  if (_error != TCL_OK) return _error;
  Tcl_Obj* value = objv[3];
  char type = prop.Type();
  double dkey = 0;
  long ikey = 0;
  Tcl_WideInt lkey = 0;
  const char* skey = nullptr;
  switch (type) {
    case 'D':
    case 'F':
      if (Tcl_GetDoubleFromObj(interp, value, &dkey) != TCL_OK) return _error = TCL_ERROR;
      break;
    case 'I':
      if (Tcl_GetLongFromObj(interp, value, &ikey) != TCL_OK) return _error = TCL_ERROR;
      break;
    case 'L':
      if (Tcl_GetWideIntFromObj(interp, value, &lkey) != TCL_OK) return _error = TCL_ERROR;
      break;
    case 'S':
      skey = Tcl_GetString(value);
      break;
    default:
      return Fail("unsupported property type");
  }

  auto compare = [&](const c4_RowRef& row) -> int {
    switch (type) {
      case 'D': return Order(dkey, (double)c4_DoubleRef(row, prop));
      case 'F': return Order(dkey, (double)c4_FloatRef(row, prop));
      case 'I': return Order(ikey, (long)(t4_i32)c4_IntRef(row, prop));
      case 'L': return Order(lkey, (Tcl_WideInt)(t4_i64)c4_LongRef(row, prop));
      default: {
        int f = f4_CompareNoCase(skey, (const char*)c4_StringRef(row, prop));
        return f < 0 ? -1 : f > 0 ? 1 : 0;
      }
    }
  };

  // Bisection over a view sorted ascending on prop.
  int rows = view.GetSize();
  int low = 0, high = rows, found = -1;
  for (;;) {
    int mid = low + (high - low) / 2;
    if (mid >= rows) break;
    int f = compare(view[mid]);
    if (f == 0) {
      found = mid;
      break;
    }
    if (f < 0)
      high = mid - 1;
    else
      low = mid + 1;
    if (high < low) break;
  }
  return tcl_SetObjResult(Tcl_NewIntObj(found));
}

int VlView::SelectCmd() {
  TclSelector sel(interp, view);
  if (sel.AddCriteria(*this, 2) != TCL_OK) return _error;
  c4_View result;
  if (sel.DoSelect(nullptr, &result) != TCL_OK) return Fail("selection failed");
  return NewView(result);
}

int VlView::SetCmd() {
  if (objc <= 3) return GetCmd();
  int index = asIndex(objv[2], false);
  // No values into a storage root or the temporary rows (their columns are
  // the storage's structure).
  if (CheckResizable(view) != TCL_OK) return _error;
  if (SetPairs(view[index < 0 ? 0 : index], objc - 3, objv + 3) != TCL_OK) return _error;
  Tcl_ResetResult(interp);
  return TCL_OK;
}

// Whether the view keeps its rows unique by key (a hash, ordered or unique
// indexed view): it then narrows a search for a cleared row.  All cleared
// rows have the same key, so growing such a view would fold them into one
// row and overwrite a row that has the cleared key.
bool VlView::KeptByKey() {
  int rows = view.GetSize();
  if (rows == 0) return false;
  c4_View blank = view.Clone();
  blank.SetSize(1);
  c4_Row key = blank[0];
  int pos = 0, count = rows;
  view.RestrictSearch(key, pos, count);
  return pos > 0 || count < rows;
}

int VlView::SizeCmd() {
  if (objc > 2) {
    int rows = tcl_GetIntFromObj(objv[2]);
    if (_error != TCL_OK) return _error;
    if (rows < 0) return Fail("view size is negative");
    if (rows != view.GetSize()) {
      if (CheckResizable(view) != TCL_OK || CheckGrowth(view, rows) != TCL_OK) return _error;
      if (rows > view.GetSize() && KeptByKey()) return Fail("cannot add cleared rows to a view that keeps its rows by key");
      view.SetSize(rows);
      RowsMoved();
    }
  }
  return tcl_SetObjResult(Tcl_NewIntObj(view.GetSize()));
}

int VlView::LoopCmd() {
  Tcl_Obj* varName = objv[2];
  ObjHold body(objv[objc - 1]);
  int nargs = objc - 4;  // expressions between the variable and the body

  long first = nargs >= 1 ? tcl_ExprLongObj(objv[3]) : 0;
  long limit = nargs >= 2 ? tcl_ExprLongObj(objv[4]) : view.GetSize();
  long step = nargs >= 3 ? tcl_ExprLongObj(objv[5]) : 1;
  if (_error != TCL_OK) return _error;
  if (step == 0) return Fail("increment has to be nonzero");

  int rc = TCL_OK;
  for (long i = first; step > 0 ? i < limit : i > limit;) {
    if (Tcl_ObjSetVar2(interp, varName, nullptr, Tcl_NewLongObj(i), TCL_LEAVE_ERR_MSG) == nullptr) {
      rc = TCL_ERROR;
      break;
    }
    bool done;
    rc = Vl_EvalLoopBody(interp, body.obj, done);
    if (done) break;
    if (__builtin_add_overflow(i, step, &i)) break;
  }

  if (rc == TCL_OK) Tcl_ResetResult(interp);
  _error = rc;
  return rc;
}
