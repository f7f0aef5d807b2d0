// Layout lists, the script form of a structure, and their conversion to and
// from structure descriptions.
#include <string>

#include "vlbinding.h"

namespace {

// Deeper layouts than this are refused rather than recursed into.
const int kMaxLayoutDepth = 64;

enum LayoutStatus { kLayoutOk, kLayoutTooDeep, kLayoutMalformed };

// A layout that is not a list, at any level, is refused: read as empty it
// would remove the view, and auto-commit would make that permanent.
LayoutStatus AppendDesc(Tcl_Obj* layout, Tcl_Obj* out, int depth) {
  int n = 0;
  Tcl_Obj** elems = nullptr;
  if (Tcl_ListObjGetElements(nullptr, layout, &n, &elems) != TCL_OK) return kLayoutMalformed;
  if (n == 0) return kLayoutOk;
  if (depth >= kMaxLayoutDepth) return kLayoutTooDeep;
  // Hold the list: reading its elements as lists may not free it.
  Tcl_Obj* hold = Tcl_DuplicateObj(layout);
  Tcl_IncrRefCount(hold);
  Tcl_ListObjGetElements(nullptr, hold, &n, &elems);
  LayoutStatus status = kLayoutOk;
  Tcl_AppendToObj(out, "[", 1);
  for (int i = 0; i < n && status == kLayoutOk; ++i) {
    if (i > 0) Tcl_AppendToObj(out, ",", 1);
    int m = 0;
    Tcl_Obj** items = nullptr;
    if (Tcl_ListObjGetElements(nullptr, elems[i], &m, &items) != TCL_OK) {
      status = kLayoutMalformed;
    } else if (m > 2) {
      status = kLayoutMalformed;
    } else if (m > 0) {
      Tcl_AppendObjToObj(out, items[0]);
      if (m > 1) status = AppendDesc(items[1], out, depth + 1);
    }
  }
  Tcl_AppendToObj(out, "]", 1);
  Tcl_DecrRefCount(hold);
  return status;
}

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':';
}

}  // namespace

void Tcl::list2desc(Tcl_Obj* layout, Tcl_Obj* out) {
  if (_error != TCL_OK) return;
  switch (AppendDesc(layout, out, 0)) {
    case kLayoutOk:
      break;
    case kLayoutTooDeep:
      Fail("layout is nested too deeply");
      break;
    case kLayoutMalformed:
      Fail("malformed layout");
      break;
  }
}

// name:S,parent:I,files[name:S,size:I] -> name parent:I {files {name size:I}}
std::string VlDescToLayout(const char* desc) {
  std::string out;
  out.reserve(3 * std::char_traits<char>::length(desc) + 100);
  size_t itemStart = std::string::npos;
  for (const char* p = desc;; ++p) {
    char c = *p;
    if (IsNameChar(c)) {
      if (itemStart == std::string::npos) itemStart = out.size();
      out += c;
      continue;
    }
    // S is the default letter.
    if (itemStart != std::string::npos && out.size() - itemStart >= 2 && out.compare(out.size() - 2, 2, ":S") == 0)
      out.resize(out.size() - 2);
    if (c == '[') {
      size_t at = itemStart != std::string::npos ? itemStart : out.size();
      out.insert(at, "{");
      out += " {";
    } else if (c == ']') {
      out += "}}";
    } else if (c == ',') {
      out += ' ';
    } else if (c == 0) {
      break;
    }
    itemStart = std::string::npos;
  }
  return out;
}
