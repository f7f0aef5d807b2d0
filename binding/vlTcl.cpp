// The command objects: word-count checks, the dispatcher, and cursor access
// shared by the commands.
#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "vlbinding.h"

namespace {

const VlWordSpec kCommands[] = {
    {"get", 2, -1, "get cursor ?prop ...?"},
    {"set", 3, -1, "set cursor prop ?value prop value ...?"},
    {"cursor", 3, 5, "cursor option cursorname ?...?"},
    {"row", 2, -1, "row option ?cursor ...?"},
    {"view", 2, -1, "view option view ?arg?"},
    {"file", 2, 6, "file option ?tag ...?"},
    {"loop", 3, 7, "loop cursor ?path first limit incr? {cmds}"},
    {"select", 2, -1, "select path ?...?"},
    {"channel", 3, 4, "channel path prop ?mode?"},
};

const int kNumCommands = (int)(sizeof kCommands / sizeof kCommands[0]);

void CommandDeleted(ClientData cd) { ((VlTcl*)cd)->token = nullptr; }

// In a safe interpreter vl::file may not reach native files: no open with a
// file name (options are the trailing words that begin with "-"), no end.
bool RefusedWhenSafe(int objc, Tcl_Obj* const objv[]) {
  if (objc < 2) return false;
  const char* sub = Tcl_GetString(objv[1]);
  size_t n = strlen(sub);
  if (n == 0) return false;
  if (strncmp(sub, "end", n) == 0) return true;
  if (strncmp(sub, "open", n) != 0) return false;
  int m = objc;
  while (m > 2 && Tcl_GetString(objv[m - 1])[0] == '-') --m;
  return m > 3;
}

}  // namespace

int VlNumCommands() { return kNumCommands; }
const char* VlCommandName(int index) { return kCommands[index].name; }

VlTcl::VlTcl(VlWorkspace& ws, Tcl_Interp* ip, int index, const char* name)
    : Tcl(ip), objc(0), objv(nullptr), work(ws), id(index), msg(kCommands[index].usage), token(nullptr) {
  token = Tcl_CreateObjCommand(ip, name, VlDispatcher, this, CommandDeleted);
  ws.DefCmd(this);
}

VlTcl::~VlTcl() {}

int VlDispatcher(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  VlTcl* cmd = (VlTcl*)cd;
  if (cmd == nullptr || cmd->interp != interp) {
    Tcl_SetResult(interp, (char*)"Initialization error in dispatcher", TCL_STATIC);
    return TCL_ERROR;
  }
  if (cmd->id == 5 && Tcl_IsSafe(interp) && RefusedWhenSafe(objc, objv)) {
    Tcl_SetResult(interp, (char*)"native files are not available in a safe interpreter", TCL_STATIC);
    return TCL_ERROR;
  }
  return cmd->Execute(objc, objv);
}

int VlTcl::Execute(int argc, Tcl_Obj* const argv[]) {
  // A loop body may run this very command again: the state of the outer
  // call comes back when the inner one returns.
  int outerObjc = objc;
  Tcl_Obj* const* outerObjv = objv;
  int outerError = _error;
  size_t held = _held.size();

  _error = TCL_OK;
  objc = argc;
  objv = argv;

  const VlWordSpec& spec = kCommands[id];
  int rc;
  if (!spec.Accepts(objc)) {
    std::string text = std::string("wrong # args: should be \"vl::") + msg.Data() + "\"";
    rc = Fail(text.c_str());
  } else {
    try {
      switch (id) {
        case 0: rc = GetCmd(); break;
        case 1: rc = SetCmd(); break;
        case 2: rc = CursorCmd(); break;
        case 3: rc = RowCmd(); break;
        case 4: rc = ViewCmd(); break;
        case 6: rc = LoopCmd(); break;
        case 5: rc = VlFileCmd(*this); break;
        case 7: rc = VlSelectCmd(*this); break;
        default: rc = VlChannelCmd(*this); break;
      }
    } catch (const std::bad_alloc&) {
      _error = TCL_OK;
      rc = Fail("not enough memory");
    } catch (const std::exception& e) {
      _error = TCL_OK;
      rc = Fail(e.what());
    }
  }

  _held.erase(_held.begin() + (long)held, _held.end());
  objc = outerObjc;
  objv = outerObjv;
  _error = outerError;
  return rc;
}

// --- cursor access

c4_View VlTcl::Hold(const c4_View& view) {
  _held.push_back(view);
  return view;
}

c4_View VlTcl::asView(Tcl_Obj* obj) {
  SetCursorFromAny(interp, obj);
  if (obj->typePtr != &vlCursorType) {
    _error = TCL_ERROR;  // no workspace: the message is in the result
    return c4_View();
  }
  return AsPath(obj)._view;
}

long& VlTcl::changeIndex(Tcl_Obj* obj) {
  SetCursorFromAny(interp, obj);
  Tcl_InvalidateStringRep(obj);
  return AsIndex(obj);
}

c4_RowRef VlTcl::asRowRef(Tcl_Obj* obj, int kind) {
  c4_View view = asView(obj);
  long index = _error == TCL_OK ? AsIndex(obj) : -1;
  c4_View v = Hold(view);
  long rows = v.GetSize();

  switch (kind) {
    case kExisting:
      if (index < 0 || index >= rows) Fail("view index is out of range");
      break;
    case kLimit:
      if (index > rows)
        Fail("view index is too large");
      else if (index < 0)
        Fail("view index is negative");
      break;
    default:
      if (index < 0)
        Fail("view index is negative");
      else if (index >= rows && CheckResizable(v) == TCL_OK && CheckGrowth(v, index + 1) == TCL_OK)
        v.SetSize((int)index + 1);
      break;
  }
  return v[_error == TCL_OK ? (int)index : 0];
}

int VlTcl::SetValues(const c4_RowRef& row, int n, Tcl_Obj* const* words) {
  c4_View view = row.Container();
  for (int i = 0; i + 1 < n && _error == TCL_OK; i += 2) {
    c4_Property prop = AsProperty(words[i], view);
    if (SetAsObj(interp, row, prop, words[i + 1]) != TCL_OK) _error = TCL_ERROR;
  }
  return _error;
}

int VlTcl::CheckResizable(const c4_View& view) {
  if (_error == TCL_OK && work.IsNowhere(view)) Fail("path leads through a row that does not exist");
  if (_error == TCL_OK && work.IsFixedView(view)) Fail("cannot change the rows of this view");
  return _error;
}

int VlTcl::CheckGrowth(const c4_View& view, long newSize) {
  if (_error != TCL_OK) return _error;
  if (newSize > INT_MAX || newSize - view.GetSize() > kMaxGrowth) Fail("too many rows for one step");
  return _error;
}
