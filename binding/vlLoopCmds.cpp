// vl::cursor and vl::loop: cursors in variables, moved over rows.
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

#include "vlLoopVar.h"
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

// The loop's variable while the loop runs.
struct LoopVar {
  void* var = nullptr;
  ~LoopVar() { VlLoopVarRelease(var); }
};

}  // namespace

int VlTcl::CursorCmd() {
  // The command's own word counts hold for every option.
  static const VlCommandSpec<VlTcl> subs[] = {
      {"create", 3, -1, "", &VlTcl::CursorCreate},
      {"position", 3, -1, "", &VlTcl::CursorPosition},
      {"incr", 3, -1, "", &VlTcl::CursorIncr},
      {nullptr, 0, 0, nullptr, nullptr},
  };
  return Dispatch(subs, 1, 0, "vl::cursor ");
}

// create name ?path? ?position?: without a path, a new temporary row.
int VlTcl::CursorCreate() {
  Tcl_Obj* value = objc > 3 ? objv[3] : Tcl_NewObj();
  return PlaceCursor(value, objc > 4 ? objv[4] : nullptr, 0, false);
}

// position name ?position?: the row index, or a new one.
int VlTcl::CursorPosition() {
  Tcl_Obj* value = Tcl_ObjGetVar2(interp, objv[2], nullptr, TCL_LEAVE_ERR_MSG);
  if (value == nullptr) return _error = TCL_ERROR;
  if (objc > 3) return PlaceCursor(value, objv[3], 0, false);
  ObjHold cursor(value);
  cursor.Unshare();
  if (SetCursorFromAny(interp, cursor.obj) != TCL_OK) return _error = TCL_ERROR;
  return tcl_SetObjResult(Tcl_NewLongObj(AsIndex(cursor.obj)));
}

// incr name ?step?
int VlTcl::CursorIncr() {
  Tcl_Obj* value = Tcl_ObjGetVar2(interp, objv[2], nullptr, TCL_LEAVE_ERR_MSG);
  if (value == nullptr) return _error = TCL_ERROR;
  return PlaceCursor(value, objc > 3 ? objv[3] : nullptr, 1, true);
}

// Stores a copy of value into the variable of word 2, at the row number
// (an integer or "end"; n when null), or moved by it when add.
int VlTcl::PlaceCursor(Tcl_Obj* value, Tcl_Obj* number, long n, bool add) {
  ObjHold cursor(value);
  cursor.Unshare();
  if (number != nullptr) {
    Tcl_WideInt w = 0;
    if (Tcl_GetWideIntFromObj(interp, number, &w) == TCL_OK) {
      if (w < INT_MIN || w > INT_MAX) return Fail("integer value too large to represent");
      n = (long)w;
    } else if (strcmp(Tcl_GetString(number), "end") == 0) {
      Tcl_ResetResult(interp);
      c4_View view = asView(cursor.obj);
      if (_error != TCL_OK) return _error;
      n = view.GetSize() - 1;
    } else {
      return _error = TCL_ERROR;
    }
  }

  if (SetCursorFromAny(interp, cursor.obj) != TCL_OK) return _error = TCL_ERROR;
  long& index = changeIndex(cursor.obj);
  if (add) {
    long next = 0;
    if (__builtin_add_overflow(index, n, &next) || next < INT_MIN || next > INT_MAX)
      return Fail("cursor position out of range");
    index = next;
  } else {
    index = n;
  }

  Tcl_Obj* result = Tcl_ObjSetVar2(interp, objv[2], nullptr, cursor.obj, TCL_LEAVE_ERR_MSG);
  if (result == nullptr) return _error = TCL_ERROR;
  return tcl_SetObjResult(result);
}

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
    c4_View view = asView(cursor.obj);
    limit = view.GetSize();
  }
  long step = objc == 7 ? tcl_ExprLongObj(objv[5]) : 1;
  if (_error != TCL_OK) return _error;
  if (step == 0) return Fail("increment must be nonzero");
  if (first < INT_MIN || first > INT_MAX) return Fail("integer value too large to represent");

  // The cursor moves to the next row in place while only the variable and
  // this loop hold it; otherwise (the body kept the value, or changed the
  // variable) the row gets a new cursor object on the same path, stored by
  // name.  The path is resolved again only when it went stale (the body
  // changed the view or its storage).
  LoopVar var;
  int rc = TCL_OK;
  for (long i = first;;) {
    if (SetCursorFromAny(interp, cursor.obj) != TCL_OK) {
      rc = TCL_ERROR;
      break;
    }
    if (cursor.obj->refCount == 2 && VlLoopVarHolds(var.var, cursor.obj)) {
      AsIndex(cursor.obj) = i;
      Tcl_InvalidateStringRep(cursor.obj);
    } else {
      ObjHold next(VlNewCursor(AsPath(cursor.obj), i));
      std::swap(cursor.obj, next.obj);
      if (Tcl_ObjSetVar2(interp, varName, nullptr, cursor.obj, TCL_LEAVE_ERR_MSG) == nullptr) {
        rc = TCL_ERROR;
        break;
      }
      if (var.var == nullptr) var.var = VlLoopVarFind(interp, varName);
    }
    if (!(step > 0 ? i < limit : i > limit)) break;

    bool done;
    rc = Vl_EvalLoopBody(interp, script.obj, done);
    if (done) break;
    if (__builtin_add_overflow(i, step, &i) || i < INT_MIN || i > INT_MAX) break;
  }

  if (rc == TCL_OK) Tcl_ResetResult(interp);
  _error = rc;
  return rc;
}
