// vl::cursor and vl::loop: cursors in variables, moved over rows.
#include <climits>
#include <cstdio>
#include <cstring>

#include "vlbinding.h"

namespace {

// Owns one reference to a Tcl object for the length of a command.
struct ObjHold {
  Tcl_Obj* obj;
  // Also takes charge of an object just made with no references, which the destructor then frees
  // unless something else has kept it.
  explicit ObjHold(Tcl_Obj* o) : obj(o) { Tcl_IncrRefCount(obj); }
  ~ObjHold() { Tcl_DecrRefCount(obj); }
  // Makes obj unshared before its row changes, so other holders keep theirs.
  void Unshare() {
    if (Tcl_IsShared(obj)) {
      Tcl_Obj* copy = Tcl_DuplicateObj(obj);
      Tcl_IncrRefCount(copy);
      Tcl_DecrRefCount(obj);
      obj = copy;
    }
  }
};

}  // namespace

// Works on an unshared cursor and stores it in the variable only at the end, so a bad number or an
// overflow leaves the variable as it was.
int VlTcl::CursorCmd() {
  static const char* const options[] = {"create", "position", "incr", nullptr};
  int sub = tcl_GetIndexFromObj(objv[1], options);
  if (sub < 0) return _error;
  Tcl_Obj* varName = objv[2];

  Tcl_Obj* value;
  Tcl_Obj* number = nullptr;
  if (sub == 0) {
    value = objc > 3 ? objv[3] : Tcl_NewObj();  // no path: a new temporary row
    if (objc > 4) number = objv[4];
  } else {
    value = Tcl_ObjGetVar2(interp, varName, nullptr, TCL_LEAVE_ERR_MSG);
    if (value == nullptr) return _error = TCL_ERROR;
    if (objc > 3) number = objv[3];
  }
  ObjHold cursor(value);
  cursor.Unshare();

  // Without a number "incr" moves by one row and "create" starts at row 0; "position" returns
  // before n is used.
  long n = sub == 2 ? 1 : 0;
  if (number != nullptr) {
    Tcl_WideInt w = 0;
    if (Tcl_GetWideIntFromObj(interp, number, &w) == TCL_OK) {
      if (w < INT_MIN || w > INT_MAX) return Fail("integer value too large to represent");
      n = (long)w;
    } else if (strcmp(Tcl_GetString(number), "end") == 0) {
      // The failed integer conversion left a message in the interpreter, which must go now that
      // "end" is accepted. The value is the last row: 4 for five rows, -1 for an empty view. With
      // "incr" it is the distance to move.
      Tcl_ResetResult(interp);
      c4_View view = asView(cursor.obj);
      if (_error != TCL_OK) return _error;
      n = view.GetSize() - 1;
    } else {
      return _error = TCL_ERROR;
    }
  } else if (sub == 1) {
    // Only a query: the index is returned and the variable is not written.
    if (SetCursorFromAny(interp, cursor.obj) != TCL_OK) return _error = TCL_ERROR;
    return tcl_SetObjResult(Tcl_NewLongObj(AsIndex(cursor.obj)));
  }

  if (SetCursorFromAny(interp, cursor.obj) != TCL_OK) return _error = TCL_ERROR;
  long& index = changeIndex(cursor.obj);
  if (sub == 2) {
    // The position is checked against the int range, not the size of the view, so it may go before
    // the first row or past the last: "incr" by -1 from row 0 gives -1.
    long next = 0;
    if (__builtin_add_overflow(index, n, &next) || next < INT_MIN || next > INT_MAX)
      return Fail("cursor position out of range");
    index = next;
  } else {
    index = n;
  }

  // A write trace may change what the variable holds, so the result is the value Tcl returns and
  // not the cursor itself.
  Tcl_Obj* result = Tcl_ObjSetVar2(interp, varName, nullptr, cursor.obj, TCL_LEAVE_ERR_MSG);
  if (result == nullptr) return _error = TCL_ERROR;
  return tcl_SetObjResult(result);
}

// The word count decides the form: 3 words are variable and body, 4 add the path, 5 the first row,
// 6 the limit and 7 the step. With 3 words the variable must already hold a cursor.
int VlTcl::LoopCmd() {
  Tcl_Obj* varName = objv[1];
  Tcl_Obj* body = objv[objc - 1];

  Tcl_Obj* value = objc == 3 ? Tcl_ObjGetVar2(interp, varName, nullptr, TCL_LEAVE_ERR_MSG)
                             : Tcl_ObjSetVar2(interp, varName, nullptr, objv[2], TCL_LEAVE_ERR_MSG);
  if (value == nullptr) return _error = TCL_ERROR;
  ObjHold cursor(value);
  ObjHold script(body);

  long first = objc >= 5 ? tcl_ExprLongObj(objv[3]) : 0;
  long limit = 0;
  if (objc >= 6) {
    limit = tcl_ExprLongObj(objv[4]);
  } else {
    // The size is taken once, before the first round, so rows the body adds or removes do not move
    // the limit.
    c4_View view = asView(cursor.obj);
    limit = view.GetSize();
  }
  long step = objc == 7 ? tcl_ExprLongObj(objv[5]) : 1;
  if (_error != TCL_OK) return _error;
  if (step == 0) return Fail("increment must be nonzero");
  if (first < INT_MIN || first > INT_MAX) return Fail("integer value too large to represent");

  int rc = TCL_OK;
  for (long i = first;;) {
    // Reuse the object when only the variable and this loop hold it.
    bool mine = cursor.obj->refCount == 1 ||
                (cursor.obj->refCount == 2 && Tcl_ObjGetVar2(interp, varName, nullptr, 0) == cursor.obj);
    // If the body saved the cursor elsewhere, the loop goes on with a copy and the saved value
    // keeps its row.
    if (!mine) cursor.Unshare();
    if (SetCursorFromAny(interp, cursor.obj) != TCL_OK) {
      rc = TCL_ERROR;
      break;
    }
    changeIndex(cursor.obj) = i;
    if (Tcl_ObjSetVar2(interp, varName, nullptr, cursor.obj, TCL_LEAVE_ERR_MSG) == nullptr) {
      rc = TCL_ERROR;
      break;
    }
    // Tested after the variable is set, so a loop over three rows that runs to its end leaves the
    // cursor at row 3, and one over an empty view leaves it at 0 without running the body. A
    // negative step counts down while i is above the limit.
    if (!(step > 0 ? i < limit : i > limit)) break;

    bool done;
    rc = Vl_EvalLoopBody(interp, script.obj, done);
    if (done) break;
    // Running out of the int range ends the loop normally, where "incr" of vl::cursor reports an
    // error.
    if (__builtin_add_overflow(i, step, &i) || i < INT_MIN || i > INT_MAX) break;
  }

  // The last result of the body is dropped on success, while an error keeps its message.
  if (rc == TCL_OK) Tcl_ResetResult(interp);
  _error = rc;
  return rc;
}
