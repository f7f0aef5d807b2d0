// View objects: construction and names, the dispatcher, the word-count
// table, and the lifetime rule that a command deleted during one of its own
// calls is destroyed only when the last of them returns.
#include "vlViewObj.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "vellum/viewer.h"

namespace {

// Generated names: "view" and a process-wide counter from 0.
int nextViewId = 0;

std::string GeneratedName(Tcl_Interp* interp) {
  for (;;) {
    char buf[32];
    snprintf(buf, sizeof buf, "view%d", nextViewId);
    nextViewId = nextViewId == INT_MAX ? 0 : nextViewId + 1;
    // A name some command already has is skipped, not taken over.
    if (Tcl_FindCommand(interp, buf, nullptr, TCL_GLOBAL_ONLY) == nullptr) return buf;
  }
}

// A storage's root seen through its tag, looked up at every read.  A view
// object holding the root itself would keep it from being the storage's
// last holder, and a storage in auto-commit mode commits only as the last
// holder of its root: closing it would silently drop the changes.  Once
// the tag names no storage, the view has no rows.  Read-only, as the root
// keeps its single row.
class VlRootView : public c4_CustomViewer {
public:
  VlRootView(Tcl_Interp* interp, const char* tag, const c4_View& root)
      : _interp(interp), _tag(tag), _layout(root.Clone()) {}

  c4_View GetTemplate() override { return _layout; }
  int GetSize() override { return Root().GetSize(); }
  bool GetItem(int row, int col, c4_Bytes& out) override {
    c4_View root = Root();
    if (row < 0 || row >= root.GetSize()) return false;
    return c4_Reference(root[row], _layout.NthProperty(col)).GetData(out);
  }

private:
  c4_View Root() const {
    VlWorkspace* ws = VlWorkspace::Of(_interp);
    VlWorkspace::Item* item = ws != nullptr ? ws->Find(_tag.c_str()) : nullptr;
    if (item == nullptr) return c4_View();
    return item->_storage;
  }

  Tcl_Interp* _interp;
  std::string _tag;
  c4_View _layout;
};

// The tag of the storage whose root view is, when it is one of ws's own.
const char* RootTag(VlWorkspace& ws, const c4_View& view) {
  if (!view.IsStorageRoot()) return nullptr;
  for (int slot = 0; slot < ws.NumItems(); ++slot) {
    VlWorkspace::Item* item = ws.Nth(slot);
    if (item != nullptr && item->_storage.Sequence() == view.Sequence()) return item->_name;
  }
  return nullptr;
}

}  // namespace

VlView::VlView(Tcl_Interp* ip, const c4_View& v, const char* cmdName)
    : Tcl(ip),
      cmdToken(nullptr),
      work(VlWorkspace::Of(ip)),
      workEpoch(VlWorkspace::Epoch()),
      view(v),
      _busy(0),
      _deleted(false) {
  // A storage root and the view of temporary rows keep their row counts:
  // a view object sees them, and every view derived from it passes its
  // changes on, only through a read-only view.
  if (work != nullptr && work->IsFixedView(view)) {
    const char* tag = RootTag(*work, view);
    view = tag != nullptr ? c4_View(new VlRootView(interp, tag, view)) : view.ReadOnly();
  }
  std::string chosen = cmdName != nullptr ? std::string(cmdName) : GeneratedName(interp);
  name = chosen.c_str();
  cmdToken = Tcl_CreateObjCommand(interp, chosen.c_str(), Dispatcher, this, DeleteProc);
}

VlView::~VlView() {}

void VlView::DeleteProc(ClientData cd) {
  VlView* self = (VlView*)cd;
  self->cmdToken = nullptr;
  self->_deleted = true;
  if (self->_busy == 0) delete self;
}

int VlView::Dispatcher(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  VlView* self = (VlView*)cd;
  if (self == nullptr || self->interp != interp) {
    Tcl_SetResult(interp, (char*)"Initialization error in dispatcher", TCL_STATIC);
    return TCL_ERROR;
  }
  // A body run by loop may call this object again, or delete it: the
  // object outlives every call, and its view every call's use of it.
  ++self->_busy;
  c4_View held = self->view;
  // The workspace is looked up again only after some workspace was
  // deleted since the last call (it may have been this one's).
  if (self->work == nullptr || self->workEpoch != VlWorkspace::Epoch()) {
    self->workEpoch = VlWorkspace::Epoch();
    self->work = VlWorkspace::Of(interp);
  }
  int rc = self->Execute(objc, objv);
  if (--self->_busy == 0 && self->_deleted) delete self;
  return rc;
}

c4_View VlView::View(Tcl_Interp* interp, Tcl_Obj* obj) {
  Tcl_CmdInfo info;
  if (Tcl_GetCommandInfo(interp, Tcl_GetString(obj), &info) && info.isNativeObjectProc &&
      info.objProc == Dispatcher && info.objClientData != nullptr)
    return ((VlView*)info.objClientData)->view;
  return c4_View();
}

int VlView::Run() {
  // Word counts include the command name and the subcommand.
  static const VlCommandSpec<VlView> subs[] = {
      {"close", 2, 2, "close", &VlView::CloseCmd},
      {"delete", 3, 4, "delete cursor ?cursor2?", &VlView::DeleteCmd},
      {"exists", 3, -1, "exists cursor ?prop ...?", &VlView::ExistsCmd},
      {"find", 2, -1, "find ?prop value ...?", &VlView::FindCmd},
      {"get", 3, -1, "get cursor ?prop ...?", &VlView::GetCmd},
      {"properties", 2, 2, "properties", &VlView::PropertiesCmd},
      {"insert", 3, -1, "insert cursor ?prop ...?", &VlView::InsertCmd},
      {"open", 4, 4, "open cursor prop", &VlView::OpenCmd},
      {"search", 4, 4, "search prop value", &VlView::SearchCmd},
      {"select", 2, -1, "select ?..?", &VlView::SelectCmd},
      {"set", 3, -1, "set cursor prop ?value prop value ...?", &VlView::SetCmd},
      {"size", 2, 3, "size ?newsize?", &VlView::SizeCmd},
      // The body is the last word and never the variable's name as well.
      {"loop", 4, -1, "loop cursor ?first? ?limit? ?step? body", &VlView::LoopCmd},
      {"view", 3, -1, "view option ?args?", &VlView::ViewCmd},
      {"info", 2, 2, "info", &VlView::PropertiesCmd},
      {nullptr, 0, 0, nullptr, nullptr},
  };
  if (objc < 2) return WrongArgs("$obj ", "option ?args?");
  return Dispatch(subs, 1, 0, "$obj ");
}

// --- helpers shared by the subcommands

int VlView::asIndex(Tcl_Obj* obj, bool mayEnd) {
  if (_error != TCL_OK) return -1;
  long rows = view.GetSize();
  Tcl_WideInt index = -1;
  // "end" first: it is the common word of insert, and no integer.
  if (obj->bytes != nullptr && strcmp(obj->bytes, "end") == 0)
    index = mayEnd ? rows : rows - 1;
  else if (Tcl_GetWideIntFromObj(nullptr, obj, &index) != TCL_OK)
    index = strcmp(Tcl_GetString(obj), "end") == 0 ? (mayEnd ? rows : rows - 1) : -1;
  if (mayEnd) {
    if (index > rows) return Fail("view index is too large"), -1;
    if (index < 0) return Fail("view index is negative"), -1;
  } else if (index < 0 || index >= rows) {
    return Fail("view index is out of range"), -1;
  }
  return (int)index;
}

c4_Property VlView::Prop(Tcl_Obj* obj) {
  c4_Property prop = AsProperty(obj, view);
  if (_error == TCL_OK && VlCheckProperty(interp, view, prop) != TCL_OK) _error = TCL_ERROR;
  return prop;
}

int VlView::SetPairs(const c4_RowRef& row, int n, Tcl_Obj* const* words) {
  if (_error == TCL_OK && n % 2 != 0) return Fail("bad args: must be prop value pairs");
  return SetValues(row, view, n, words);
}

void VlView::RowsMoved() {
  for (int i = 0; i < view.NumProperties(); ++i)
    if (view.NthProperty(i).Type() == 'V') {
      VlWorkspace::NextGeneration();
      return;
    }
}

int VlView::NewView(const c4_View& v) {
  if (_error != TCL_OK) return _error;
  VlView* obj = new VlView(interp, v);
  if (obj->cmdToken == nullptr) {
    delete obj;
    return Fail("cannot create the view object command");
  }
  return tcl_SetObjResult(Tcl_NewStringObj(obj->name, -1));
}

// --- the hook of vl::view open and new

Tcl_Obj* VlNewViewCommand(Tcl_Interp* interp, const c4_View& view, Tcl_Obj* name) {
  VlView* obj = new VlView(interp, view, name != nullptr ? Tcl_GetString(name) : nullptr);
  if (obj->cmdToken == nullptr) {
    VlView::DeleteProc(obj);
    Tcl_SetResult(interp, (char*)"cannot create the view object command", TCL_STATIC);
    return nullptr;
  }
  return Tcl_NewStringObj(obj->name, -1);
}
