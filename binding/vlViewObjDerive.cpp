// The view subcommand of view objects: every option makes a new view object
// on an engine operation's result (restrict answers a search range instead).
#include <cstring>
#include <string>

#include "vlViewObj.h"

int VlView::ViewCmd() {
  // Word counts leave out the command name: "view" is word 0, the option 1.
  static const VlCommandSpec<VlView> options[] = {
      {"blocked", 2, 2, "blocked", &VlView::BlockedCmd},
      {"clone", 2, 2, "clone", &VlView::DeriveCmd<&c4_View::Clone>},
      {"concat", 3, 3, "concat view", &VlView::CombineCmd<&c4_View::Concat>},
      {"copy", 2, 3, "copy", &VlView::DeriveCmd<&c4_View::Duplicate>},
      {"different", 3, 3, "different view", &VlView::CombineCmd<&c4_View::Different>},
      {"dup", 2, 2, "dup", &VlView::DupCmd},
      {"flatten", 3, 3, "flatten prop", &VlView::FlattenCmd},
      {"groupby", 4, -1, "groupby subview prop ?prop ...?", &VlView::GroupByCmd},
      {"hash", 3, 4, "hash map ?numkeys?", &VlView::HashCmd},
      {"indexed", 5, -1, "indexed map unique prop ?prop ...?", &VlView::IndexedCmd},
      {"intersect", 3, 3, "intersect view", &VlView::CombineCmd<&c4_View::Intersect>},
      {"join", 4, -1, "join view prop ?prop ...?", &VlView::JoinCmd},
      {"map", 3, 3, "map view", &VlView::CombineCmd<&c4_View::RemapWith>},
      {"minus", 3, 3, "minus view", &VlView::CombineCmd<&c4_View::Minus>},
      {"ordered", 2, 3, "ordered ?numkeys?", &VlView::OrderedCmd},
      {"pair", 3, 3, "pair view", &VlView::CombineCmd<&c4_View::Pair>},
      {"product", 3, 3, "product view", &VlView::CombineCmd<&c4_View::Product>},
      {"project", 3, -1, "project prop ?prop ...?", &VlView::ProjectCmd},
      {"range", 4, -1, "range start finish ?step?", &VlView::RangeCmd},
      {"readonly", 2, 2, "readonly", &VlView::DeriveCmd<&c4_View::ReadOnly>},
      {"rename", 4, 4, "rename oprop nprop", &VlView::RenameCmd},
      {"restrict", 5, -1, "restrict....", &VlView::RestrictCmd},
      {"union", 3, 3, "union view", &VlView::CombineCmd<&c4_View::Union>},
      {"unique", 2, 2, "unique", &VlView::DeriveCmd<&c4_View::Unique>},
      {nullptr, 0, 0, nullptr, nullptr},
  };
  return Dispatch(options, 2, 1, "$obj view ");
}

// The properties of words from..objc-1 as the columns of props; each must
// fit this view's column of its name.
int VlView::PropList(int from, c4_View& props) {
  for (int i = from; i < objc && _error == TCL_OK; ++i) {
    c4_Property prop = Prop(objv[i]);
    if (_error == TCL_OK) props.AddProperty(prop);
  }
  return _error;
}

// The map of a hash or indexed view: the index is written into it, so it
// must be another view object's view that takes rows.
int VlView::KeyedMap(Tcl_Obj* obj, c4_View& map) {
  map = View(interp, obj);
  if (map.Sequence() == view.Sequence()) return Fail("the map must be another view");
  return CheckResizable(map);
}

// Arguments of the options start at word 3 of the call.

template <c4_View (c4_View::*Op)() const>
int VlView::DeriveCmd() {
  return NewView((view.*Op)());
}

// The options whose argument is another view object.
template <c4_View (c4_View::*Op)(const c4_View&) const>
int VlView::CombineCmd() {
  return NewView((view.*Op)(View(interp, objv[3])));
}

int VlView::BlockedCmd() {
  // Blocks live in the base's rows: it must take rows.
  if (CheckResizable(view) != TCL_OK) return _error;
  return NewView(view.Blocked());
}

int VlView::DupCmd() { return NewView(view); }

int VlView::FlattenCmd() {
  c4_Property prop = Prop(objv[3]);
  if (_error != TCL_OK) return _error;
  if (prop.Type() != 'V') return Fail("bad property: must be a view");
  return NewView(view.JoinProp(c4_ViewProp(prop.Name()), false));
}

int VlView::GroupByCmd() {
  c4_Property sub = Prop(objv[3]);
  if (_error != TCL_OK) return _error;
  if (sub.Type() != 'V') return Fail("bad property: must be a view");
  c4_View keys;
  if (PropList(4, keys) != TCL_OK) return _error;
  // The result shows the keys and then the groups: one name, one column.
  if (keys.FindProperty(sub.GetId()) >= 0) return Fail("the subview must not be a key");
  return NewView(view.GroupBy(keys, c4_ViewProp(sub.Name())));
}

int VlView::HashCmd() {
  c4_View map;
  if (KeyedMap(objv[3], map) != TCL_OK) return _error;
  int numKeys = objc > 4 ? tcl_GetIntFromObj(objv[4]) : 1;
  if (_error != TCL_OK) return _error;
  if (numKeys < 1 || numKeys > view.NumProperties()) return Fail("numkeys must name key properties of the view");
  return NewView(view.Hash(map, numKeys));
}

int VlView::IndexedCmd() {
  c4_View map;
  if (KeyedMap(objv[3], map) != TCL_OK) return _error;
  int unique = tcl_GetIntFromObj(objv[4]);
  c4_View props;
  if (PropList(5, props) != TCL_OK) return _error;
  return NewView(view.Indexed(map, props, unique != 0));
}

int VlView::JoinCmd() {
  c4_View other = View(interp, objv[3]);
  c4_View keys;
  if (PropList(4, keys) != TCL_OK) return _error;
  for (int i = 0; i < keys.NumProperties(); ++i)
    if (VlCheckProperty(interp, other, keys.NthProperty(i)) != TCL_OK) return _error = TCL_ERROR;
  return NewView(view.Join(keys, other, false));
}

int VlView::OrderedCmd() {
  int numKeys = objc > 3 ? tcl_GetIntFromObj(objv[3]) : 1;
  if (_error != TCL_OK) return _error;
  if (numKeys < 1 || numKeys > view.NumProperties()) return Fail("numkeys must name key properties of the view");
  return NewView(view.Ordered(numKeys));
}

int VlView::ProjectCmd() {
  c4_View props;
  if (PropList(3, props) != TCL_OK) return _error;
  return NewView(view.Project(props));
}

int VlView::RangeCmd() {
  int start = asIndex(objv[3], false);
  int finish = asIndex(objv[4], false);
  int step = objc > 5 ? tcl_GetIntFromObj(objv[5]) : 1;
  if (_error != TCL_OK) return _error;
  return NewView(view.Slice(start, finish + 1, step));
}

int VlView::RenameCmd() {
  c4_Property old = Prop(objv[3]);
  if (_error != TCL_OK) return _error;
  // The new name shows the old column's values: without a letter of its
  // own it takes the old letter, and a different one is refused.
  std::string newName;
  char letter = old.Type();
  VlSplitSpec(objv[4], newName, letter);
  if (letter != old.Type()) return Fail("the new property must have the old one's type");
  if (!f4_IsColumnName(newName.c_str())) {
    std::string m = "bad property name \"" + newName + "\"";
    return Fail(m.c_str());
  }
  c4_Property now(letter, newName.c_str());
  if (now.GetId() != old.GetId() && view.FindProperty(now.GetId()) >= 0) return Fail("a property of that name exists");
  return NewView(view.Rename(old, now));
}

// restrict cursor pos count: the range of rows that can hold the values of
// row cursor, narrowed from pos and count.
int VlView::RestrictCmd() {
  int index = asIndex(objv[3], false);
  int pos = tcl_GetIntFromObj(objv[4]);
  int count = tcl_GetIntFromObj(objv[5]);
  if (_error != TCL_OK) return _error;
  c4_Row key = view[index];  // a copy: the view may hand out values in one buffer
  int found = view.RestrictSearch(key, pos, count);
  return tcl_SetObjResult(VlSearchReply(found, pos, count));
}
