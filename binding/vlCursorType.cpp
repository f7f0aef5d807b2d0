// Cursor values ("vlCursor" objects): a counted path and a row index.
// Internal rep: ptrAndLongRep.ptr = VlPath*, .value = the row index.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "vlbinding.h"

namespace {

// Each cursor object owns one count on its path, which this gives back; the path deletes itself
// when the last count goes.
void FreeCursor(Tcl_Obj* obj) { AsPath(obj).Refs(-1); }

void DupCursor(Tcl_Obj* src, Tcl_Obj* dup);

void UpdateCursor(Tcl_Obj* obj) {
  VlPath& path = AsPath(obj);
  long index = AsIndex(obj);
  std::string text(path._path.Data(), (size_t)path._path.GetLength());
  if (index >= 0) {
    if (!text.empty()) text += "!";
    text += std::to_string(index);
  }
  obj->bytes = Tcl_Alloc((unsigned)text.size() + 1);
  memcpy(obj->bytes, text.c_str(), text.size() + 1);
  obj->length = (int)text.size();
}

int SetCursorProc(Tcl_Interp* interp, Tcl_Obj* obj) { return SetCursorFromAny(interp, obj); }

}  // namespace

Tcl_ObjType vlCursorType = {(char*)"vlCursor", FreeCursor, DupCursor, UpdateCursor, SetCursorProc};

namespace {

// The copy shares the path but has its own index, so moving one cursor leaves the other on its
// row.
void DupCursor(Tcl_Obj* src, Tcl_Obj* dup) {
  AsPath(src).Refs(+1);
  dup->internalRep.ptrAndLongRep = src->internalRep.ptrAndLongRep;
  dup->typePtr = &vlCursorType;
}

}  // namespace

VlPath& AsPath(Tcl_Obj* obj) { return *(VlPath*)obj->internalRep.ptrAndLongRep.ptr; }

long& AsIndex(Tcl_Obj* obj) { return *(long*)&obj->internalRep.ptrAndLongRep.value; }

int SetCursorFromAny(Tcl_Interp* interp, Tcl_Obj* obj) {
  if (obj->typePtr == &vlCursorType) {
    if (AsPath(obj).IsFresh()) return TCL_OK;
    // A moved cursor may have no text, and UpdateCursor needs the path to build it, so this comes
    // before the release.
    Tcl_GetString(obj);  // the text outlives the stale path
    AsPath(obj).Refs(-1);
    // Without this, the generic release below would drop the path's count a second time.
    obj->typePtr = nullptr;
  }

  VlWorkspace* ws = VlWorkspace::Of(interp);
  if (ws == nullptr) {
    Tcl_SetResult(interp, (char*)"De4zuv is not initialised in this interpreter", TCL_STATIC);
    return TCL_ERROR;
  }

  const char* text = Tcl_GetString(obj);
  if (obj->typePtr != nullptr && obj->typePtr->freeIntRepProc != nullptr) obj->typePtr->freeIntRepProc(obj);
  obj->typePtr = nullptr;

  // AddPath moves text past the part it resolved: for "db.users!12" it stops at "12", which the
  // loop below reads as index 12.
  VlPath* path = ws->AddPath(text, interp);
  long index = path->IsTempRow() ? 0 : -1;  // a tag that names no storage: its temporary row
  if (*text >= '0' && *text <= '9') {
    index = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
      if ((index = index * 10 + (*text - '0')) > INT_MAX) {
        index = INT_MAX;
        break;
      }
  }
  obj->internalRep.ptrAndLongRep.ptr = path;
  AsIndex(obj) = index;
  obj->typePtr = &vlCursorType;
  return TCL_OK;
}

// Returns an object nobody holds yet. Tcl_NewObj supplies an empty text, which is dropped so that
// UpdateCursor writes the real one on demand.
Tcl_Obj* VlNewCursor(VlPath& path, long index) {
  Tcl_Obj* obj = Tcl_NewObj();
  Tcl_InvalidateStringRep(obj);
  path.Refs(+1);
  obj->internalRep.ptrAndLongRep.ptr = &path;
  obj->typePtr = &vlCursorType;
  AsIndex(obj) = index;
  return obj;
}
