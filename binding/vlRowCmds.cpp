// vl::get, vl::set and vl::row: values of one row, and adding, removing and
// copying rows.
#include <cstring>
#include <string>

#include "vlbinding.h"

namespace {

// Rows copied between views carry their columns along: a column of the
// source whose name the target holds with another letter would hand one
// handler the bytes of another.
int CheckRowCopy(Tcl_Interp* interp, const c4_View& target, const c4_View& source) {
  for (int i = 0; i < source.NumProperties(); ++i)
    if (VlCheckProperty(interp, target, source.NthProperty(i)) != TCL_OK) return TCL_ERROR;
  return TCL_OK;
}

bool SameRow(const c4_RowRef& a, const c4_RowRef& b) {
  // Compares sequence and position, not path texts, so two cursors that reach one row by different
  // routes count as the same.
  return a.Cursor()._seq == b.Cursor()._seq && a.Cursor()._index == b.Cursor()._index;
}

// The words "cursor ?count?" of row delete and insert: the cursor's row,
// checked by kind, its path held for the command, and the count (1 when
// absent).
struct CursorAndCount {
  CursorAndCount(VlTcl& cmd, int kind)
      : row(cmd.asRowRef(cmd.objv[2], kind)),
        path(cmd.objv[2]),
        view(row.Container()),
        index(row.Cursor()._index),
        count(cmd.objc > 3 ? cmd.tcl_GetIntFromObj(cmd.objv[3]) : 1) {}

  c4_RowRef row;
  VlPathRef path;
  c4_View view;
  int index;
  int count;
};

}  // namespace

Tcl_Obj* VlOneValue(Tcl_Obj* cursor, Tcl_Obj* propWord, Tcl_Obj* into) {
  if (cursor->typePtr != &vlCursorType || cursor == propWord) return nullptr;
  VlPath& path = AsPath(cursor);
  if (!path.IsFresh() || path.IsTempRow()) return nullptr;
  long index = AsIndex(cursor);
  if (index < 0 || index >= path._view.GetSize() || Tcl_GetString(propWord)[0] == '-') return nullptr;
  const c4_View& view = path._view;
  int col;
  const c4_Property& prop = VlPropertyAt(propWord, view, col);
  if (col == -2) col = view.FindProperty(prop.GetId());
  char letter = col >= 0 ? view.NthProperty(col).Type() : 0;
  if (letter != prop.Type()) return nullptr;  // also memo columns, which read as B
  return VlColumnValue(view[(int)index], prop, into);
}

int VlTcl::GetCmd() {
  if (objc == 3)
    if (Tcl_Obj* value = VlOneValue(objv[1], objv[2])) return tcl_SetObjResult(value);
  // A temporary row (also that of a tag naming no storage) is there to be
  // read before anything was written to it.
  asView(objv[1]);
  bool temp = _error == TCL_OK && AsPath(objv[1]).IsTempRow() && AsIndex(objv[1]) == 0;
  c4_RowRef row = asRowRef(objv[1], temp ? kExtend : kExisting);
  if (_error != TCL_OK) return _error;
  c4_View view = row.Container();

  int first = 2;
  bool sizes = false;
  // Only a word beginning with "-" can be an abbreviation of "-size".
  if (objc > 2 && Tcl_GetString(objv[2])[0] == '-') {
    static const char* const options[] = {"-size", nullptr};
    if (tcl_GetIndexFromObj(objv[2], options) >= 0) {
      sizes = true;
      first = 3;
    } else {
      ClearError();
      Tcl_SetObjResult(interp, Tcl_NewObj());
    }
  }

  auto valueOf = [&](const c4_Property& prop) -> Tcl_Obj* {
    if (!sizes) return GetValue(row, prop);
    if (VlCheckProperty(interp, view, prop) != TCL_OK) {
      _error = TCL_ERROR;
      return nullptr;
    }
    return Tcl_NewWideIntObj(c4_Reference(row, prop).GetSize());
  };

  if (first >= objc) {
    Tcl_Obj* list = Tcl_NewObj();
    for (int i = 0; i < view.NumProperties() && _error == TCL_OK; ++i) {
      const c4_Property& prop = view.NthProperty(i);
      if (prop.Type() == 'V') continue;
      tcl_ListObjAppendElement(list, Tcl_NewStringObj(prop.Name(), -1));
      tcl_ListObjAppendElement(list, valueOf(prop));
    }
    if (_error != TCL_OK) {
      Tcl_IncrRefCount(list);
      Tcl_DecrRefCount(list);
      return _error;
    }
    return tcl_SetObjResult(list);
  }

  if (first == objc - 1) {
    Tcl_Obj* value = valueOf(AsProperty(objv[first], view));
    return value != nullptr ? tcl_SetObjResult(value) : _error;
  }

  Tcl_Obj* list = Tcl_NewObj();
  for (int i = first; i < objc && _error == TCL_OK; ++i) tcl_ListObjAppendElement(list, valueOf(AsProperty(objv[i], view)));
  if (_error != TCL_OK) {
    Tcl_IncrRefCount(list);
    Tcl_DecrRefCount(list);
    return _error;
  }
  return tcl_SetObjResult(list);
}

int VlTcl::SetCmd() {
  if (objc <= 3) return GetCmd();
  c4_View view = Hold(asView(objv[1]));
  if (_error != TCL_OK) return _error;
  int rows = view.GetSize();

  c4_RowRef row = asRowRef(objv[1], kExtend);
  CheckResizable(view);  // no values into a storage root or the temporary rows
  if (_error != TCL_OK) return _error;
  SetValues(row, row.Container(), objc - 2, objv + 2);
  if (_error != TCL_OK) {
    if (view.GetSize() > rows) view.SetSize(rows);
    return _error;
  }
  return tcl_SetObjResult(objv[1]);
}

int VlTcl::RowCmd() {
  static const VlCommandSpec<VlTcl> subs[] = {
      {"create", 2, -1, "create ?prop value ...?", &VlTcl::RowCreate},
      {"append", 3, -1, "append path ?prop value ...?", &VlTcl::RowAppend},
      {"delete", 3, -1, "delete cursor ?count?", &VlTcl::RowDelete},
      {"insert", 3, -1, "insert cursor ?count? ?source?", &VlTcl::RowInsert},
      {"replace", 3, -1, "replace cursor ?source?", &VlTcl::RowReplace},
      {nullptr, 0, 0, nullptr, nullptr},
  };
  return Dispatch(subs, 1, 0, "vl::row ");
}

int VlTcl::RowCreate() {
  Tcl_Obj* cursor = Tcl_NewObj();
  Tcl_IncrRefCount(cursor);
  changeIndex(cursor) = 0;
  c4_RowRef row = asRowRef(cursor, kExtend);
  SetValues(row, row.Container(), objc - 2, objv + 2);
  if (_error == TCL_OK) Tcl_SetObjResult(interp, cursor);
  Tcl_DecrRefCount(cursor);  // an error releases the temporary row
  return _error;
}

int VlTcl::RowAppend() {
  // The path word keeps its resolved path, so that the next append on the
  // same word finds it without parsing the text again, and the result
  // shares that path.
  if (SetCursorFromAny(interp, objv[2]) != TCL_OK) return _error = TCL_ERROR;
  Tcl_Obj* cursor = VlNewCursor(AsPath(objv[2]), -1);
  Tcl_IncrRefCount(cursor);
  Tcl_SetObjResult(interp, cursor);
  struct Release {
    Tcl_Obj* obj;
    ~Release() { Tcl_DecrRefCount(obj); }
  } release{cursor};
  long& index = AsIndex(cursor);
  c4_View view = Hold(asView(cursor));
  if (_error != TCL_OK) return _error;
  int rows = view.GetSize();
  index = rows;

  int n = objc - 3;
  Tcl_Obj* const* words = objv + 3;
  Tcl_Obj* list = nullptr;
  if (n == 1) {
    // Hold the list: converting its words must not free them.
    list = Tcl_DuplicateObj(objv[3]);
    Tcl_IncrRefCount(list);
    Tcl_Obj** elems = nullptr;
    if (Tcl_ListObjGetElements(interp, list, &n, &elems) != TCL_OK) _error = TCL_ERROR;
    words = elems;
  }
  // A row of plain values goes in as one step; other pairs (new columns,
  // other letters) and views that place rows themselves take the way of
  // vl::set: a cleared row, then each value.
  if (_error == TCL_OK) CheckResizable(view), CheckGrowth(view, (t4_i64)rows + 1);
  bool done = false;
  if (_error == TCL_OK && ConvertPairs(view, n, words))
    done = _error != TCL_OK || view.InsertValues(rows, NumPairs(), PairProps(), PairValues());
  if (!done && _error == TCL_OK) {
    c4_RowRef row = asRowRef(cursor, kExtend);
    SetValues(row, row.Container(), n, words);
  }
  if (list != nullptr) Tcl_DecrRefCount(list);
  if (_error != TCL_OK && view.GetSize() > rows) view.SetSize(rows);
  return _error;
}

int VlTcl::RowDelete() {
  CursorAndCount at(*this, kExisting);
  c4_View& view = at.view;
  if (CheckResizable(view) != TCL_OK) return _error;
  int count = at.count;
  if (count > view.GetSize() - at.index) count = view.GetSize() - at.index;
  if (count > 0) {
    view.RemoveAt(at.index, count);
    RowsChanged(at.path);
  }
  return tcl_SetObjResult(objv[2]);
}

int VlTcl::RowInsert() {
  CursorAndCount at(*this, kLimit);
  if (_error != TCL_OK) return _error;
  if (at.count <= 0) return tcl_SetObjResult(objv[2]);
  c4_View& view = at.view;
  int index = at.index, count = at.count;
  if (CheckResizable(view) != TCL_OK || CheckGrowth(view, (t4_i64)view.GetSize() + count) != TCL_OK) return _error;

  c4_Row empty;
  view.InsertAt(index, empty, count);
  if (objc > 4) {
    c4_RowRef source = asRowRef(objv[4], kExisting);
    if (_error == TCL_OK && CheckRowCopy(interp, view, source.Container()) != TCL_OK) _error = TCL_ERROR;
    if (_error == TCL_OK)
      for (int k = 0; k < count; ++k)
        if (!SameRow(view[index + k], source)) view.SetAt(index + k, source);
  }
  RowsChanged(at.path);
  return _error == TCL_OK ? tcl_SetObjResult(objv[2]) : _error;
}

int VlTcl::RowReplace() {
  c4_RowRef row = asRowRef(objv[2], kExisting);
  if (_error != TCL_OK) return _error;
  VlPathRef path(objv[2]);
  c4_View view = row.Container();
  if (CheckResizable(view) != TCL_OK) return _error;
  if (objc > 3) {
    c4_RowRef source = asRowRef(objv[3], kExisting);
    if (_error != TCL_OK) return _error;
    if (CheckRowCopy(interp, view, source.Container()) != TCL_OK) return _error = TCL_ERROR;
    if (!SameRow(row, source)) view.SetAt(row.Cursor()._index, source);
  } else {
    c4_Row empty;
    view.SetAt(row.Cursor()._index, empty);
  }
  RowsChanged(path);
  return tcl_SetObjResult(objv[2]);
}
