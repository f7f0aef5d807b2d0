// The command objects: the one call path of every vl:: command and view
// object (words, latch, engine exceptions), the vl:: command table and its
// dispatcher, and cursor access shared by the commands.
#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "vlbinding.h"

namespace {

void CommandDeleted(ClientData cd) { ((VlTcl*)cd)->token = nullptr; }

// In a safe interpreter vl::file may not reach native files: no open with a
// file name (options are the trailing words that begin with "-"), no end.
bool RefusedWhenSafe(int objc, Tcl_Obj* const objv[]) {
  if (objc < 2) return false;
  const char* sub = Tcl_GetString(objv[1]);
  size_t n = strlen(sub);
  // An empty word must leave here: with n at 0 the prefix tests below would match it to anything.
  if (n == 0) return false;
  // Comparing only n characters covers abbreviations, so "e" and "en" are refused like "end".
  if (strncmp(sub, "end", n) == 0) return true;
  if (strncmp(sub, "open", n) != 0) return false;
  int m = objc;
  while (m > 2 && Tcl_GetString(objv[m - 1])[0] == '-') --m;
  // Three words are file, open and a tag; a fourth one left after the options is a file name.
  // "file open db -opt" comes down to 3 and passes, "file open db data -opt" to 4 and is refused.
  return m > 3;
}

}  // namespace

const VlCommandSpec<VlTcl>* VlTcl::Commands() {
  static const VlCommandSpec<VlTcl> commands[] = {
      {"get", 2, -1, "get cursor ?prop ...?", &VlTcl::GetCmd},
      {"set", 3, -1, "set cursor prop ?value prop value ...?", &VlTcl::SetCmd},
      {"cursor", 3, 5, "cursor option cursorname ?...?", &VlTcl::CursorCmd},
      {"row", 2, -1, "row option ?cursor ...?", &VlTcl::RowCmd},
      {"view", 2, -1, "view option view ?arg?", &VlTcl::ViewCmd},
      {"file", 2, 6, "file option ?tag ...?", &VlTcl::FileCmd},
      {"loop", 3, 7, "loop cursor ?path first limit incr? {cmds}", &VlTcl::LoopCmd},
      {"select", 2, -1, "select path ?...?", &VlTcl::SelectCmd},
      {"channel", 3, 4, "channel path prop ?mode?", &VlTcl::ChannelCmd},
      {nullptr, 0, 0, nullptr, nullptr},
  };
  return commands;
}

VlTcl::VlTcl(VlWorkspace& ws, Tcl_Interp* ip, int index, const char* name)
    : Tcl(ip), work(ws), id(index), token(nullptr) {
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
  // The read of every loop body goes straight to its value, into the
  // interpreter's result object itself when nothing else holds that;
  // anything else about it (and any exception) takes the general path.
  if (objc == 3 && VlTcl::Commands()[cmd->id].proc == &VlTcl::GetCmd) {
    try {
      Tcl_Obj* result = Tcl_GetObjResult(interp);
      if (Tcl_Obj* value = VlOneValue(objv[1], objv[2], Tcl_IsShared(result) ? nullptr : result)) {
        if (value != result) Tcl_SetObjResult(interp, value);
        return TCL_OK;
      }
    } catch (const std::exception&) {
    }
  }
  if (VlTcl::Commands()[cmd->id].proc == &VlTcl::FileCmd && Tcl_IsSafe(interp) && RefusedWhenSafe(objc, objv)) {
    Tcl_SetResult(interp, (char*)"native files are not available in a safe interpreter", TCL_STATIC);
    return TCL_ERROR;
  }
  // Views held by a call are let go when it returns, not those of an outer
  // call of the same command.
  size_t held = cmd->_held.size();
  int rc = cmd->Execute(objc, objv);
  cmd->_held.erase(cmd->_held.begin() + (long)held, cmd->_held.end());
  return rc;
}

int VlTcl::Run() { return RunEntry(Commands()[id], 0, "vl::"); }

// --- the base of the command objects

int Tcl::Execute(int argc, Tcl_Obj* const argv[]) {
  int outerObjc = objc;
  Tcl_Obj* const* outerObjv = objv;
  int outerError = _error;

  _error = TCL_OK;
  objc = argc;
  objv = argv;
  int rc;
  try {
    rc = Run();
  } catch (const std::bad_alloc&) {
    _error = TCL_OK;
    rc = Fail("not enough memory");
  } catch (const std::exception& e) {
    _error = TCL_OK;
    rc = Fail(e.what());
  }

  objc = outerObjc;
  objv = outerObjv;
  _error = outerError;
  return rc;
}

int Tcl::WrongArgs(const char* prefix, const char* usage) {
  std::string text = std::string("wrong # args: should be \"") + prefix + usage + "\"";
  return Fail(text.c_str());
}

int Tcl::SetValues(const c4_RowRef& row, const c4_View& against, int n, Tcl_Obj* const* words) {
  for (int i = 0; i + 1 < n && _error == TCL_OK; i += 2) {
    c4_Property prop = AsProperty(words[i], against);
    if (VlCheckProperty(interp, against, prop) != TCL_OK || SetAsObj(interp, row, prop, words[i + 1]) != TCL_OK)
      _error = TCL_ERROR;
  }
  return _error;
}

bool Tcl::ConvertPairs(const c4_View& view, int n, Tcl_Obj* const* words) {
  _pairProps.clear();
  if (_error != TCL_OK) return false;
  for (int i = 0; i + 1 < n; i += 2) {
    int col;
    const c4_Property& prop = VlPropertyAt(words[i], view, col);
    if (col == -2) col = view.FindProperty(prop.GetId());
    char letter = col >= 0 ? view.NthProperty(col).Type() : 0;
    if (letter != prop.Type() || letter == 'V' || letter == 'M') {
      _pairProps.clear();
      return false;
    }
    _pairProps.push_back(prop);
  }
  _pairValues.resize(_pairProps.size());
  for (size_t k = 0; k < _pairProps.size(); ++k)
    if (VlValueBytes(interp, _pairProps[k].Type(), words[2 * k + 1], _pairValues[k], true) != TCL_OK) {
      _error = TCL_ERROR;
      break;
    }
  return true;
}

int Tcl::CheckResizable(const c4_View& view) {
  if (_error != TCL_OK) return _error;
  VlWorkspace* ws = Workspace();
  if (ws != nullptr && ws->IsNowhere(view)) Fail("path leads through a row that does not exist");
  if (ws != nullptr && ws->IsFixedView(view)) Fail("cannot change the rows of this view");
  return _error;
}

int Tcl::CheckGrowth(const c4_View& view, t4_i64 newSize) {
  if (_error != TCL_OK) return _error;
  if (newSize > INT_MAX || newSize - view.GetSize() > kMaxGrowth) Fail("too many rows for one step");
  return _error;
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
  // The caller may write through the returned reference, which would leave the old text out of
  // date.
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
      else if (index >= rows && CheckResizable(v) == TCL_OK && CheckGrowth(v, (t4_i64)index + 1) == TCL_OK)
        v.SetSize((int)index + 1);
      break;
  }
  return v[_error == TCL_OK ? (int)index : 0];
}

void VlTcl::RowsChanged(const VlPathRef& path) {
  if (path.get() != nullptr) work.Invalidate(*path.get());
}
