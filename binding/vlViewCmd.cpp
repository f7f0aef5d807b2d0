// vl::view: structure and size of views, key searches, view objects.
#include <cstring>
#include <string>

#include "vlbinding.h"

std::string VlDescToLayout(const char* desc);

namespace {

const char* const kViewOptions[] = {"layout", "delete", "size", "properties", "locate",
                                    "restrict", "open", "new", "info", nullptr};
const char* const kViewUsage[] = {"layout tag.view ?layout?", "delete tag.view", "size path ?rows?",
                                  "properties path", "locate path ?-force? key ...",
                                  "restrict path map keycount key ...", "open path ?name?", "new ?name?",
                                  "info path"};
enum { kLayout, kDelete, kSize, kProperties, kLocate, kRestrict, kOpen, kNew, kInfo };

}  // namespace

int VlTcl::ViewCmd() {
  int sub = tcl_GetIndexFromObj(objv[1], kViewOptions);
  if (sub < 0) return _error;
  if (sub != kNew && objc < 3) {
    std::string text = std::string("wrong # args: should be \"vl::view ") + kViewUsage[sub] + "\"";
    return Fail(text.c_str());
  }

  switch (sub) {
    case kLayout:
    case kDelete: {
      const char* p = Tcl_GetString(objv[2]);
      c4_String tag = f4_GetToken(p);
      VlWorkspace::Item* item = work.Find(tag);
      if (item == nullptr) return Fail("no storage with this name");
      c4_String name = f4_GetToken(p);

      if (sub == kLayout && objc == 3) {
        const char* desc = item->_storage.Description(name);
        if (desc == nullptr) return Fail("no view with this name");
        std::string layout = VlDescToLayout(desc);
        return tcl_SetObjResult(Tcl_NewStringObj(layout.c_str(), (int)layout.size()));
      }

      if (name.IsEmpty() || *p != 0) return Fail("unrecognized view name");
      if (item->IsUnnamed() && strcmp(name, "_") == 0) return Fail("view \"_\" holds the temporary rows");
      if (sub == kDelete && item->_storage.FindPropIndexByName(name) < 0) return Fail("no view with this name");

      Tcl_Obj* desc = Tcl_NewStringObj(name, -1);
      Tcl_IncrRefCount(desc);
      if (sub == kLayout) list2desc(objv[3], desc);
      if (_error == TCL_OK && !item->_storage.DefineView(Tcl_GetString(desc)))
        Fail("cannot restructure the view to this layout");
      Tcl_DecrRefCount(desc);
      if (_error != TCL_OK) return _error;
      item->ForceRefresh();
      return tcl_SetObjResult(objv[2]);
    }

    case kSize: {
      c4_View view = Hold(asView(objv[2]));
      if (_error != TCL_OK) return _error;
      VlPathRef path(objv[2]);
      if (objc > 3) {
        int rows = tcl_GetIntFromObj(objv[3]);
        if (_error != TCL_OK) return _error;
        if (rows < 0) return Fail("view size is negative");
        if (rows != view.GetSize()) {
          if (CheckResizable(view) != TCL_OK || CheckGrowth(view, rows) != TCL_OK) return _error;
          view.SetSize(rows);
          if (path.get() != nullptr) work.Invalidate(*path.get());
        }
      }
      return tcl_SetObjResult(Tcl_NewIntObj(view.GetSize()));
    }

    case kProperties:
    case kInfo: {
      c4_View view = Hold(asView(objv[2]));
      if (_error != TCL_OK) return _error;
      Tcl_Obj* list = Tcl_NewObj();
      for (int i = 0; i < view.NumProperties(); ++i) {
        const c4_Property& prop = view.NthProperty(i);
        std::string spec = prop.Name();
        if (prop.Type() != 'S') spec = spec + ":" + prop.Type();
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(spec.c_str(), (int)spec.size()));
      }
      return tcl_SetObjResult(list);
    }

    case kLocate: {
      c4_View view = Hold(asView(objv[2]));
      if (_error != TCL_OK) return _error;
      VlPathRef path(objv[2]);
      bool force = objc > 3 && strcmp(Tcl_GetString(objv[3]), "-force") == 0;
      int first = force ? 4 : 3;
      int keys = objc - first;
      if (keys <= 0) return Fail("no key specified");
      if (keys > view.NumProperties()) return Fail("more keys than properties");

      c4_Row key;
      for (int i = 0; i < keys && _error == TCL_OK; ++i)
        if (SetAsObj(interp, key, view.NthProperty(i), objv[first + i]) != TCL_OK) _error = TCL_ERROR;
      if (_error != TCL_OK) return _error;

      int pos = 0;
      if (view.Locate(key, &pos) > 0) return tcl_SetObjResult(Tcl_NewIntObj(pos));
      if (!force) return Fail("key not found");
      if (CheckResizable(view) != TCL_OK || CheckGrowth(view, (long)view.GetSize() + 1) != TCL_OK) return _error;
      view.InsertAt(pos, key);
      if (path.get() != nullptr) work.Invalidate(*path.get());
      return tcl_SetObjResult(Tcl_NewIntObj(pos));
    }

    case kRestrict: {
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

      c4_View hash = view.Hash(map, numKeys);
      if (mapPath.get() != nullptr) work.Invalidate(*mapPath.get());
      c4_Row key;
      for (int i = 5; i < objc && _error == TCL_OK; ++i)
        if (SetAsObj(interp, key, hash.NthProperty(i - 5), objv[i]) != TCL_OK) _error = TCL_ERROR;
      if (_error != TCL_OK) return _error;

      int pos = 0, count = hash.GetSize();
      int found = hash.RestrictSearch(key, pos, count);
      Tcl_Obj* list = Tcl_NewObj();
      Tcl_ListObjAppendElement(nullptr, list, Tcl_NewIntObj(found));
      Tcl_ListObjAppendElement(nullptr, list, Tcl_NewIntObj(pos));
      Tcl_ListObjAppendElement(nullptr, list, Tcl_NewIntObj(count));
      return tcl_SetObjResult(list);
    }

    default: {  // open, new
      int most = sub == kOpen ? 4 : 3;
      if (objc > most) return Fail("wrong number of args");
      c4_View view;
      Tcl_Obj* name = nullptr;
      if (sub == kOpen) {
        view = Hold(asView(objv[2]));
        if (objc > 3) name = objv[3];
      } else if (objc > 2) {
        name = objv[2];
      }
      if (_error != TCL_OK) return _error;
      Tcl_Obj* result = VlNewViewCommand(interp, view, name);
      if (result == nullptr) return _error = TCL_ERROR;
      return tcl_SetObjResult(result);
    }
  }
}
