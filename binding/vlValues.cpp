// Property values as Tcl objects and back, property specifications
// ("vlProperty" objects), and the error latch of the command objects.
#include <cstdio>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "vlbinding.h"

// --- checking a script's property against a view

namespace {

// The letter of column col as the binding sees it (memo columns hold bytes).
char ColumnLetter(const c4_View& view, int col) {
  char t = view.NthProperty(col).Type();
  return t == 'M' ? 'B' : t;
}

// A property the view lacks passes, since writing it may add the column; a column of another type
// fails. The message is built just when interp is given, so a null interp makes this a silent
// test. A memo column counts as B and therefore matches a B property.
int CheckColumn(Tcl_Interp* interp, const c4_View& view, const c4_Property& prop) {
  int col = view.FindProperty(prop.GetId());
  if (col < 0) return TCL_OK;
  char have = ColumnLetter(view, col);
  if (have == prop.Type()) return TCL_OK;
  if (interp != nullptr) {
    std::string msg = std::string("property \"") + prop.Name() + "\" is of type " + have + ", not " + prop.Type();
    Tcl_SetObjResult(interp, Tcl_NewStringObj(msg.c_str(), -1));
  }
  return TCL_ERROR;
}

// A name that a new column may take: the structure text must be able to
// carry it back.
int CheckNewName(Tcl_Interp* interp, const char* name) {
  if (f4_IsColumnName(name)) return TCL_OK;
  std::string msg = std::string("bad property name \"") + name + "\"";
  Tcl_SetObjResult(interp, Tcl_NewStringObj(msg.c_str(), -1));
  return TCL_ERROR;
}

// IEEE narrowing: values beyond the float range become infinities.
double ToFloatRange(double d) {
  // Casting a finite double beyond the range of float is undefined in C++, while an infinity
  // converts well. So 1e39, above the FLT_MAX of about 3.4e38, becomes infinity here, before
  // VlValueBytes casts it; NaN and infinities pass through unchanged.
  if (std::isfinite(d) && std::fabs(d) > FLT_MAX) return d > 0 ? HUGE_VAL : -HUGE_VAL;
  return d;
}

}  // namespace

int VlCheckProperty(Tcl_Interp* interp, const c4_View& view, const c4_Property& prop) {
  return CheckColumn(interp, view, prop);
}

// --- values

Tcl_Obj* GetAsObj(const c4_RowRef& row, const c4_Property& prop, Tcl_Obj* obj) {
  // The null interp keeps a mismatch silent; Tcl::GetValue repeats the check with its own interp
  // to get the message.
  if (CheckColumn(nullptr, row.Container(), prop) != TCL_OK) return nullptr;
  return VlColumnValue(row, prop, obj);
}

// Makes no type check of its own: prop must already match the column, as GetAsObj ensures. With a
// null obj the result is a new object with reference count zero. Otherwise obj is overwritten and
// returned, and it must be unshared, because Tcl's setters panic on a shared object. Null comes
// back for a type without a case here and for bytes too long for Tcl.
Tcl_Obj* VlColumnValue(const c4_RowRef& row, const c4_Property& prop, Tcl_Obj* obj) {
  switch (prop.Type()) {
    case 'S': {
      const char* text = c4_StringRef(row, prop);
      if (obj == nullptr) return Tcl_NewStringObj(text, -1);
      Tcl_SetStringObj(obj, text, -1);
      return obj;
    }
    case 'B': {
      c4_Bytes data;
      c4_Reference(row, prop).GetData(data);
      // Tcl takes this length as an int, so a larger size would be cut by the casts below.
      if (data.Size() > INT_MAX) return nullptr;
      if (obj == nullptr) return Tcl_NewByteArrayObj(data.Contents(), (int)data.Size());
      Tcl_SetByteArrayObj(obj, data.Contents(), (int)data.Size());
      return obj;
    }
    case 'I': {
      long v = (t4_i32)c4_IntRef(row, prop);
      if (obj == nullptr) return Tcl_NewLongObj(v);
      Tcl_SetLongObj(obj, v);
      return obj;
    }
    case 'L': {
      Tcl_WideInt v = (t4_i64)c4_LongRef(row, prop);
      if (obj == nullptr) return Tcl_NewWideIntObj(v);
      Tcl_SetWideIntObj(obj, v);
      return obj;
    }
    case 'F':
    case 'D': {
      double v = prop.Type() == 'F' ? (double)c4_FloatRef(row, prop) : (double)c4_DoubleRef(row, prop);
      if (obj == nullptr) return Tcl_NewDoubleObj(v);
      Tcl_SetDoubleObj(obj, v);
      return obj;
    }
    case 'V': {
      // A subview has no scalar value, so its row count stands for it: three nested rows read as
      // 3.
      c4_View sub = c4_ViewRef(row, prop);
      long n = sub.GetSize();
      if (obj == nullptr) return Tcl_NewLongObj(n);
      Tcl_SetLongObj(obj, n);
      return obj;
    }
    default:
      return nullptr;
  }
}

// Turns obj into the raw bytes that SetData takes. A value that does not convert leaves out
// untouched and a message in interp, so a caller can convert first and write afterwards. copyData
// matters for B alone.
int VlValueBytes(Tcl_Interp* interp, char type, Tcl_Obj* obj, c4_Bytes& out, bool copyData) {
  switch (type) {
    case 'S': {
      int n = 0;
      const char* text = Tcl_GetStringFromObj(obj, &n);
      // The length includes the terminating zero byte: "abc" gives 4 bytes and an empty text gives
      // 1.
      c4_Bytes bytes(text, (t4_i64)n + 1);
      out.Swap(bytes);
      return TCL_OK;
    }
    case 'B': {
      int n = 0;
      const unsigned char* data = Tcl_GetByteArrayFromObj(obj, &n);
      c4_Bytes bytes(data, n, copyData);
      out.Swap(bytes);
      return TCL_OK;
    }
    case 'I': {
      // 32-bit values, as a 32-bit long holds them (with the unsigned range).
      int v = 0;
      // 4294967295 is accepted too and stored as -1, which is also what VlColumnValue reads back.
      if (Tcl_GetIntFromObj(interp, obj, &v) != TCL_OK) return TCL_ERROR;
      t4_i32 w = (t4_i32)v;
      memcpy(out.SetBuffer(sizeof w), &w, sizeof w);
      return TCL_OK;
    }
    case 'L': {
      Tcl_WideInt v = 0;
      if (Tcl_GetWideIntFromObj(interp, obj, &v) != TCL_OK) return TCL_ERROR;
      t4_i64 w = (t4_i64)v;
      memcpy(out.SetBuffer(sizeof w), &w, sizeof w);
      return TCL_OK;
    }
    case 'F':
    case 'D': {
      double v = 0;
      if (Tcl_GetDoubleFromObj(interp, obj, &v) != TCL_OK) return TCL_ERROR;
      if (type == 'F') {
        float f = (float)ToFloatRange(v);
        memcpy(out.SetBuffer(sizeof f), &f, sizeof f);
      } else {
        memcpy(out.SetBuffer(sizeof v), &v, sizeof v);
      }
      return TCL_OK;
    }
    default:
      Tcl_SetResult(interp, (char*)"unsupported property type", TCL_STATIC);
      return TCL_ERROR;
  }
}

// Type, name and value are checked before SetData, so a refused value leaves the row as it was.
// The name test applies just to a property the view lacks; an existing column can be set whatever
// its name.
int SetAsObj(Tcl_Interp* interp, const c4_RowRef& row, const c4_Property& prop, Tcl_Obj* obj) {
  c4_View view = row.Container();
  if (CheckColumn(interp, view, prop) != TCL_OK) return TCL_ERROR;
  if (view.FindProperty(prop.GetId()) < 0 && CheckNewName(interp, prop.Name()) != TCL_OK) return TCL_ERROR;
  c4_Bytes value;
  if (VlValueBytes(interp, prop.Type(), obj, value, false) != TCL_OK) return TCL_ERROR;
  c4_Reference(row, prop).SetData(value);
  return TCL_OK;
}

// --- property specifications ("name" or "name:T"): internal rep ptr1 =
// owned c4_Property*, ptr2 = non-null when the text carried its own letter

bool VlSplitSpec(Tcl_Obj* obj, std::string& name, char& letter) {
  int n = 0;
  const char* text = Tcl_GetStringFromObj(obj, &n);
  // At least one character must precede the colon: "a:I" splits into a and I, but ":I" is a name
  // as a whole. The last colon decides, so "x:y:I" names x:y. Without a letter the caller's
  // variable keeps its value, which serves as the default.
  bool lettered = n > 2 && text[n - 2] == ':';
  name.assign(text, (size_t)(lettered ? n - 2 : n));
  if (lettered) letter = text[n - 1];
  return lettered;
}

std::string VlPropertySpec(const c4_Property& prop) {
  std::string spec = prop.Name();
  if (prop.Type() != 'S') spec = spec + ":" + prop.Type();
  return spec;
}

Tcl_Obj* VlPropertyList(const c4_View& view) {
  Tcl_Obj* list = Tcl_NewObj();
  for (int i = 0; i < view.NumProperties(); ++i) {
    std::string spec = VlPropertySpec(view.NthProperty(i));
    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(spec.c_str(), (int)spec.size()));
  }
  return list;
}

namespace {

// The property a "vlProperty" object owns.
c4_Property* OwnedProperty(Tcl_Obj* obj) { return static_cast<c4_Property*>(obj->internalRep.twoPtrValue.ptr1); }

// The object owns its property, so references handed out by StoreProperty and VlPropertyAt end
// here as well.
void FreeProperty(Tcl_Obj* obj) { delete OwnedProperty(obj); }
// A copy is a plain string.
void DupProperty(Tcl_Obj*, Tcl_Obj*) {}
// Nothing to rebuild: StoreProperty fetches the text before it installs the property, so the
// string is already there.
void UpdateProperty(Tcl_Obj*) {}

// Replaces obj's internal rep by the property of the text; type is the
// letter for a text without one of its own.
c4_Property& StoreProperty(Tcl_Obj* obj, char type) {
  std::string name;
  bool lettered = VlSplitSpec(obj, name, type);
  // Text and property are made before the old rep is freed: fetching the text may need that rep,
  // and if this line throws, obj is still whole.
  c4_Property* prop = new c4_Property(type, name.c_str());
  if (obj->typePtr != nullptr && obj->typePtr->freeIntRepProc != nullptr) obj->typePtr->freeIntRepProc(obj);
  obj->internalRep.twoPtrValue.ptr1 = prop;
  obj->internalRep.twoPtrValue.ptr2 = lettered ? (void*)1 : nullptr;
  obj->typePtr = &vlPropertyType;
  return *prop;
}

// Without a view to read it against, a name without a letter is taken as S;
// AsProperty reads it again against the view it is used on.
int SetPropertyFromAny(Tcl_Interp* interp, Tcl_Obj* obj) {
  // Tcl calls this from C code, which an exception must not cross, so it becomes an ordinary Tcl
  // error.
  try {
    StoreProperty(obj, 'S');
  } catch (const std::exception& e) {
    if (interp != nullptr) Tcl_SetObjResult(interp, Tcl_NewStringObj(e.what(), -1));
    return TCL_ERROR;
  }
  return TCL_OK;
}

}  // namespace

Tcl_ObjType vlPropertyType = {(char*)"vlProperty", FreeProperty, DupProperty, UpdateProperty, SetPropertyFromAny};

// Returns a copy, which stays valid when obj is later read against another view or takes another
// type.
c4_Property AsProperty(Tcl_Obj* obj, const c4_View& view) {
  int col;
  return VlPropertyAt(obj, view, col);
}

// Returns the property owned by obj, valid until obj's internal rep is replaced, for instance by
// use on a view where the same name has another type. col can spare the caller a lookup: zero or
// more is the column, -1 means the view has none, and -2 means it was not settled here.
const c4_Property& VlPropertyAt(Tcl_Obj* obj, const c4_View& view, int& col) {
  col = -2;
  if (obj->typePtr == &vlPropertyType) {
    c4_Property& cached = *OwnedProperty(obj);
    if (obj->internalRep.twoPtrValue.ptr2 != nullptr) return cached;
    // Without a letter of its own the name takes the letter of the column,
    // or S where there is none, wherever it is used.
    col = view.FindProperty(cached.GetId());
    char letter = col >= 0 ? view.NthProperty(col).Type() : 'S';
    if (letter == cached.Type()) return cached;
    col = -2;
  }

  std::string name;
  char type = 'S';
  if (!VlSplitSpec(obj, name, type)) {
    int col = view.FindPropIndexByName(name.c_str());
    if (col >= 0) type = view.NthProperty(col).Type();
  }
  return StoreProperty(obj, type);
}

// Flags of 0 run the script in the current frame, so a loop body sees the caller's variables.
int Vl_EvalObj(Tcl_Interp* interp, Tcl_Obj* script) { return Tcl_EvalObjEx(interp, script, 0); }

// Maps the body's return code to loop control. A continue gives TCL_OK with done false, a break
// TCL_OK with done true, so neither reaches the caller as a special code. Other codes except
// TCL_OK, such as an error or a return, end the loop and are passed on.
int Vl_EvalLoopBody(Tcl_Interp* interp, Tcl_Obj* body, bool& done) {
  int rc = Vl_EvalObj(interp, body);
  done = false;
  if (rc == TCL_CONTINUE) return TCL_OK;
  if (rc == TCL_BREAK) {
    done = true;
    return TCL_OK;
  }
  if (rc == TCL_ERROR) {
    char line[64];
    snprintf(line, sizeof line, "\n  (\"vl::loop\" body line %d)", Tcl_GetErrorLine(interp));
    Tcl_AddErrorInfo(interp, line);
  }
  done = rc != TCL_OK;
  return rc;
}

// --- the error latch

int Tcl::Fail(const char* msg, int code) {
  // The first error wins: later failures return its code and leave its message alone. A null msg
  // latches the code but keeps the result Tcl has already set.
  if (_error != TCL_OK) return _error;
  if (msg != nullptr) Tcl_SetObjResult(interp, Tcl_NewStringObj(msg, -1));
  _error = code;
  return code;
}

// Does not consult the latch: with an error pending, obj would replace its message, so test _error
// before calling.
int Tcl::tcl_SetObjResult(Tcl_Obj* obj) {
  Tcl_SetObjResult(interp, obj);
  return _error;
}

int Tcl::tcl_ListObjAppendElement(Tcl_Obj* list, Tcl_Obj* obj) {
  if (_error != TCL_OK) {
    if (obj != nullptr) {
      // The list does not take obj on this path. Raising and dropping the count frees a fresh
      // object (0 to 1 to 0), while one held elsewhere survives.
      Tcl_IncrRefCount(obj);
      Tcl_DecrRefCount(obj);
    }
    return _error;
  }
  if (obj == nullptr) return Fail();
  _error = Tcl_ListObjAppendElement(interp, list, obj);
  return _error;
}

// Gives 0 on failure, which is also a valid number, so callers must test _error. Reading a wide
// integer first makes the range strict: 3000000000 is refused here, where Tcl_GetIntFromObj would
// let it wrap to a negative int.
int Tcl::tcl_GetIntFromObj(Tcl_Obj* obj) {
  if (_error != TCL_OK) return 0;
  Tcl_WideInt v = 0;
  _error = Tcl_GetWideIntFromObj(interp, obj, &v);
  if (_error != TCL_OK) return 0;
  if (v < INT_MIN || v > INT_MAX) return Fail("integer value too large to represent"), 0;
  return (int)v;
}

long Tcl::tcl_ExprLongObj(Tcl_Obj* obj) {
  // With an error pending the expression is not evaluated, so commands inside it do not run.
  if (_error != TCL_OK) return 0;
  long v = 0;
  _error = Tcl_ExprLongObj(interp, obj, &v);
  return _error != TCL_OK ? 0 : v;
}

// The table must end with a null entry and stay in place, as Tcl caches its address in obj. Flags
// of 0 let a unique abbreviation match.
int Tcl::tcl_GetIndexFromObj(Tcl_Obj* obj, const char* const* table, const char* what) {
  if (_error != TCL_OK) return -1;
  int index = -1;
  _error = Tcl_GetIndexFromObj(interp, obj, table, what, 0, &index);
  return _error != TCL_OK ? -1 : index;
}

Tcl_Obj* Tcl::GetValue(const c4_RowRef& row, const c4_Property& prop, Tcl_Obj* obj) {
  if (_error != TCL_OK) return nullptr;
  Tcl_Obj* result = GetAsObj(row, prop, obj);
  if (result == nullptr) {
    // GetAsObj failed without a message. This second check writes one into interp if the types
    // differ, so just the latch remains to be set.
    if (CheckColumn(interp, row.Container(), prop) != TCL_OK)
      _error = TCL_ERROR;
    else
      Fail("unsupported property type");
  }
  return result;
}
