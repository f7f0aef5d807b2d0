// vl::view: structure and size of views, key searches, view objects.
#include <cstring>
#include <string>

#include "vlbinding.h"

std::string VlDescToLayout(const char* desc);

// The list is new, with reference count zero; passing it to tcl_SetObjResult makes the interp its
// owner.
Tcl_Obj* VlSearchReply(int found, int pos, int count) {
  Tcl_Obj* list = Tcl_NewObj();
  Tcl_ListObjAppendElement(nullptr, list, Tcl_NewIntObj(found));
  Tcl_ListObjAppendElement(nullptr, list, Tcl_NewIntObj(pos));
  Tcl_ListObjAppendElement(nullptr, list, Tcl_NewIntObj(count));
  return list;
}

int VlTcl::ViewCmd() {
  // The word counts include vl::view and the subcommand. A maximum of -1 sets no upper limit, so
  // ViewOpen and ViewNew test objc themselves.
  static const VlCommandSpec<VlTcl> subs[] = {
      {"layout", 3, -1, "layout tag.view ?layout?", &VlTcl::ViewLayout},
      {"delete", 3, -1, "delete tag.view", &VlTcl::ViewDelete},
      {"size", 3, -1, "size path ?rows?", &VlTcl::ViewSize},
      {"properties", 3, -1, "properties path", &VlTcl::ViewProperties},
      {"locate", 3, -1, "locate path ?-force? key ...", &VlTcl::ViewLocate},
      {"restrict", 3, -1, "restrict path map keycount key ...", &VlTcl::ViewRestrict},
      {"open", 3, -1, "open path ?name?", &VlTcl::ViewOpen},
      {"new", 2, -1, "new ?name?", &VlTcl::ViewNew},
      {"info", 3, -1, "info path", &VlTcl::ViewProperties},
      {nullptr, 0, 0, nullptr, nullptr},
  };
  return Dispatch(subs, 1, 0, "vl::view ");
}

// layout tag.view ?layout? and delete tag.view: the structure of a top-level
// view, read or replaced; delete gives it the empty layout.
int VlTcl::ViewLayout() { return Restructure(false); }
int VlTcl::ViewDelete() { return Restructure(true); }

int VlTcl::Restructure(bool remove) {
  const char* p = Tcl_GetString(objv[2]);
  // For "db.people" the first token is db, the dot is skipped, the second token is people and p
  // ends on the terminating zero.
  c4_String tag = f4_GetToken(p);
  VlWorkspace::Item* item = work.Find(tag);
  if (item == nullptr) return Fail("no storage with this name");
  c4_String name = f4_GetToken(p);

  // Reading returns before the path checks below, which guard changes alone.
  if (!remove && objc == 3) {
    const char* desc = item->_storage.Description(name);
    if (desc == nullptr) return Fail("no view with this name");
    std::string layout = VlDescToLayout(desc);
    return tcl_SetObjResult(Tcl_NewStringObj(layout.c_str(), (int)layout.size()));
  }

  // Just top-level views can be restructured: "db.people!0.kids" leaves p at "0.kids" and is
  // refused.
  if (name.IsEmpty() || *p != 0) return Fail("unrecognized view name");
  if (item->IsUnnamed() && strcmp(name, "_") == 0) return Fail("view \"_\" holds the temporary rows");
  // Tested for delete alone; layout may name a view the storage does not have yet.
  if (remove && item->_storage.FindPropIndexByName(name) < 0) return Fail("no view with this name");

  // The description starts as the bare name, which is all that delete passes on; for layout,
  // list2desc works the new layout into it. The reference taken here keeps desc alive until the
  // single release below, which failures reach too.
  Tcl_Obj* desc = Tcl_NewStringObj(name, -1);
  Tcl_IncrRefCount(desc);
  if (!remove) list2desc(objv[3], desc);
  if (_error == TCL_OK && !item->_storage.DefineView(Tcl_GetString(desc)))
    Fail("cannot restructure the view to this layout");
  Tcl_DecrRefCount(desc);
  if (_error != TCL_OK) return _error;
  item->ForceRefresh();
  return tcl_SetObjResult(objv[2]);
}

int VlTcl::ViewSize() {
  c4_View view = Hold(asView(objv[2]));
  if (_error != TCL_OK) return _error;
  VlPathRef path(objv[2]);
  if (objc > 3) {
    int rows = tcl_GetIntFromObj(objv[3]);
    // A failed conversion returns 0, so without this test a word like "abc" would empty the view.
    if (_error != TCL_OK) return _error;
    if (rows < 0) return Fail("view size is negative");
    // Asking for the present size changes nothing, so it succeeds even on a view that may not be
    // resized.
    if (rows != view.GetSize()) {
      if (CheckResizable(view) != TCL_OK || CheckGrowth(view, rows) != TCL_OK) return _error;
      view.SetSize(rows);
      RowsChanged(path);
    }
  }
  return tcl_SetObjResult(Tcl_NewIntObj(view.GetSize()));
}

// properties path and info path.
int VlTcl::ViewProperties() {
  c4_View view = Hold(asView(objv[2]));
  if (_error != TCL_OK) return _error;
  return tcl_SetObjResult(VlPropertyList(view));
}

int VlTcl::ViewLocate() {
  c4_View view = Hold(asView(objv[2]));
  if (_error != TCL_OK) return _error;
  VlPathRef path(objv[2]);
  bool force = objc > 3 && strcmp(Tcl_GetString(objv[3]), "-force") == 0;
  // With "locate path -force a b" objc is 6, first is 4 and keys is 2. A first key spelled -force
  // is taken as the option.
  int first = force ? 4 : 3;
  int keys = objc - first;
  if (keys <= 0) return Fail("no key specified");
  if (keys > view.NumProperties()) return Fail("more keys than properties");

  c4_Row key;
  // Keys go by position to the view's leading properties, each converted to that property's type;
  // the first bad one stops the loop, with its message left in interp.
  for (int i = 0; i < keys && _error == TCL_OK; ++i)
    if (SetAsObj(interp, key, view.NthProperty(i), objv[first + i]) != TCL_OK) _error = TCL_ERROR;
  if (_error != TCL_OK) return _error;

  int pos = 0;
  // Locate sets pos either way: to the matching row, or to the place where -force inserts the new
  // one.
  if (view.Locate(key, &pos) > 0) return tcl_SetObjResult(Tcl_NewIntObj(pos));
  if (!force) return Fail("key not found");
  // The sum is taken in 64 bits, because a size of 2147483647 plus 1 would overflow an int.
  if (CheckResizable(view) != TCL_OK || CheckGrowth(view, (t4_i64)view.GetSize() + 1) != TCL_OK) return _error;
  view.InsertAt(pos, key);
  RowsChanged(path);
  return tcl_SetObjResult(Tcl_NewIntObj(pos));
}

int VlTcl::ViewRestrict() {
  // The table demands just 3 words, but this needs path, map, keycount and at least one key: 6 in
  // all.
  if (objc < 6) return Fail("too few args");
  c4_View view = Hold(asView(objv[2]));
  c4_View map = Hold(asView(objv[3]));
  if (_error != TCL_OK) return _error;
  VlPathRef mapPath(objv[3]);
  int numKeys = tcl_GetIntFromObj(objv[4]);
  if (_error != TCL_OK) return _error;
  if (numKeys < 1 || numKeys > view.NumProperties()) return Fail("keycount must name key properties of the view");
  if (objc - 5 > view.NumProperties()) return Fail("more keys than properties");
  // The hash index is written into the map: never a view that may not
  // change its rows, nor the hashed view itself.
  if (map.Sequence() == view.Sequence()) return Fail("the map must be another view");
  if (CheckResizable(map) != TCL_OK) return _error;

  // The map is checked in full when a hash view is made: an unchanged
  // view and map reuse the last one.
  bool made;
  c4_View hash = work.RestrictHash(view, map, numKeys, made);
  // Reported before the keys are read, since the map has already been written even if a key then
  // fails to convert.
  if (made) RowsChanged(mapPath);
  c4_Row key;
  for (int i = 5; i < objc && _error == TCL_OK; ++i)
    if (SetAsObj(interp, key, hash.NthProperty(i - 5), objv[i]) != TCL_OK) _error = TCL_ERROR;
  if (_error != TCL_OK) return _error;

  // count goes in as the full size and comes back, with pos, as the search result. The number of
  // keys given may differ from numKeys, which concerns the hash.
  int pos = 0, count = hash.GetSize();
  int found = hash.RestrictSearch(key, pos, count);
  return tcl_SetObjResult(VlSearchReply(found, pos, count));
}

int VlTcl::ViewOpen() {
  if (objc > 4) return Fail("wrong number of args");
  c4_View view = Hold(asView(objv[2]));
  // A failure of asView is still latched here; OpenViewObject tests it before creating anything.
  // For a storage root or the temporary rows, the VlView constructor substitutes a read-only view.
  return OpenViewObject(view, objc > 3 ? objv[3] : nullptr);
}

int VlTcl::ViewNew() {
  if (objc > 3) return Fail("wrong number of args");
  return OpenViewObject(c4_View(), objc > 2 ? objv[2] : nullptr);
}

int VlTcl::OpenViewObject(const c4_View& view, Tcl_Obj* name) {
  if (_error != TCL_OK) return _error;
  Tcl_Obj* result = VlNewViewCommand(interp, view, name);
  // VlNewViewCommand has already left its message in interp, so the latch is set directly and the
  // message stays.
  if (result == nullptr) return _error = TCL_ERROR;
  return tcl_SetObjResult(result);
}
