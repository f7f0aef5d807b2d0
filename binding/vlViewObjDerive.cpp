// The view subcommand of view objects: every option makes a new view object
// on an engine operation's result (restrict answers a search range instead).
#include <cstring>
#include <string>

#include "vlViewObj.h"

namespace {

// Word counts leave out the command name: "view" is word 0, the option 1.
const VlWordSpec kOptions[] = {
    {"blocked", 2, 2, "blocked"},
    {"clone", 2, 2, "clone"},
    {"concat", 3, 3, "concat view"},
    {"copy", 2, 3, "copy"},
    {"different", 3, 3, "different view"},
    {"dup", 2, 2, "dup"},
    {"flatten", 3, 3, "flatten prop"},
    {"groupby", 4, -1, "groupby subview prop ?prop ...?"},
    {"hash", 3, 4, "hash map ?numkeys?"},
    {"indexed", 5, -1, "indexed map unique prop ?prop ...?"},
    {"intersect", 3, 3, "intersect view"},
    {"join", 4, -1, "join view prop ?prop ...?"},
    {"map", 3, 3, "map view"},
    {"minus", 3, 3, "minus view"},
    {"ordered", 2, 3, "ordered ?numkeys?"},
    {"pair", 3, 3, "pair view"},
    {"product", 3, 3, "product view"},
    {"project", 3, -1, "project prop ?prop ...?"},
    {"range", 4, -1, "range start finish ?step?"},
    {"readonly", 2, 2, "readonly"},
    {"rename", 4, 4, "rename oprop nprop"},
    {"restrict", 5, -1, "restrict...."},
    {"union", 3, 3, "union view"},
    {"unique", 2, 2, "unique"},
};
const int kNumOptions = (int)(sizeof kOptions / sizeof kOptions[0]);

enum {
  kBlocked, kClone, kConcat, kCopy, kDifferent, kDup, kFlatten, kGroupBy, kHash, kIndexed,
  kIntersect, kJoin, kMap, kMinus, kOrdered, kPair, kProduct, kProject, kRange, kReadOnly,
  kRename, kRestrict, kUnion, kUnique
};

const char* const* OptionNames() {
  static const char* names[kNumOptions + 1];
  if (names[0] == nullptr)
    for (int i = 0; i < kNumOptions; ++i) names[i] = kOptions[i].name;
  return names;
}

// A name a new column may take: the structure text must carry it back.
bool GoodColumnName(const char* name) {
  if (*name == 0 || strpbrk(name, ",[]:^") != nullptr) return false;
  for (const char* p = name; *p; ++p)
    if ((unsigned char)*p < 32) return false;
  return true;
}

}  // namespace

int VlView::ViewCmd() {
  int option = tcl_GetIndexFromObj(objv[2], OptionNames(), "option");
  if (option < 0) return _error;
  int words = objc - 1;
  const VlWordSpec& spec = kOptions[option];
  if (!spec.Accepts(words)) return Usage("view ", spec.usage);
  return option == kRestrict ? RestrictCmd() : DeriveCmd(option);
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

int VlView::DeriveCmd(int option) {
  // Arguments of the option start at word 3 of the call.
  Tcl_Obj* arg = objc > 3 ? objv[3] : nullptr;
  c4_View result;

  switch (option) {
    case kBlocked:
      // Blocks live in the base's rows: it must take rows.
      if (CheckResizable(view) != TCL_OK) return _error;
      result = view.Blocked();
      break;
    case kClone: result = view.Clone(); break;
    case kConcat: result = view.Concat(View(interp, arg)); break;
    case kCopy: result = view.Duplicate(); break;
    case kDifferent: result = view.Different(View(interp, arg)); break;
    case kDup: result = view; break;
    case kIntersect: result = view.Intersect(View(interp, arg)); break;
    case kMap: result = view.RemapWith(View(interp, arg)); break;
    case kMinus: result = view.Minus(View(interp, arg)); break;
    case kPair: result = view.Pair(View(interp, arg)); break;
    case kProduct: result = view.Product(View(interp, arg)); break;
    case kReadOnly: result = view.ReadOnly(); break;
    case kUnion: result = view.Union(View(interp, arg)); break;
    case kUnique: result = view.Unique(); break;

    case kFlatten: {
      c4_Property prop = Prop(arg);
      if (_error != TCL_OK) return _error;
      if (prop.Type() != 'V') return Fail("bad property: must be a view");
      result = view.JoinProp(c4_ViewProp(prop.Name()), false);
      break;
    }

    case kGroupBy: {
      c4_Property sub = Prop(arg);
      if (_error != TCL_OK) return _error;
      if (sub.Type() != 'V') return Fail("bad property: must be a view");
      c4_View keys;
      if (PropList(4, keys) != TCL_OK) return _error;
      // The result shows the keys and then the groups: one name, one column.
      if (keys.FindProperty(sub.GetId()) >= 0) return Fail("the subview must not be a key");
      result = view.GroupBy(keys, c4_ViewProp(sub.Name()));
      break;
    }

    case kHash: {
      c4_View map;
      if (KeyedMap(arg, map) != TCL_OK) return _error;
      int numKeys = objc > 4 ? tcl_GetIntFromObj(objv[4]) : 1;
      if (_error != TCL_OK) return _error;
      if (numKeys < 1 || numKeys > view.NumProperties()) return Fail("numkeys must name key properties of the view");
      result = view.Hash(map, numKeys);
      break;
    }

    case kIndexed: {
      c4_View map;
      if (KeyedMap(arg, map) != TCL_OK) return _error;
      int unique = tcl_GetIntFromObj(objv[4]);
      c4_View props;
      if (PropList(5, props) != TCL_OK) return _error;
      result = view.Indexed(map, props, unique != 0);
      break;
    }

    case kJoin: {
      c4_View other = View(interp, arg);
      c4_View keys;
      if (PropList(4, keys) != TCL_OK) return _error;
      for (int i = 0; i < keys.NumProperties(); ++i)
        if (VlCheckProperty(interp, other, keys.NthProperty(i)) != TCL_OK) return _error = TCL_ERROR;
      result = view.Join(keys, other, false);
      break;
    }

    case kOrdered: {
      int numKeys = arg != nullptr ? tcl_GetIntFromObj(arg) : 1;
      if (_error != TCL_OK) return _error;
      if (numKeys < 1 || numKeys > view.NumProperties()) return Fail("numkeys must name key properties of the view");
      result = view.Ordered(numKeys);
      break;
    }

    case kProject: {
      c4_View props;
      if (PropList(3, props) != TCL_OK) return _error;
      result = view.Project(props);
      break;
    }

    case kRange: {
      int start = asIndex(objv[3], false);
      int finish = asIndex(objv[4], false);
      int step = objc > 5 ? tcl_GetIntFromObj(objv[5]) : 1;
      if (_error != TCL_OK) return _error;
      result = view.Slice(start, finish + 1, step);
      break;
    }

    case kRename: {
      c4_Property old = Prop(objv[3]);
      if (_error != TCL_OK) return _error;
      // The new name shows the old column's values: without a letter of
      // its own it takes the old letter, and a different one is refused.
      int n = 0;
      const char* text = Tcl_GetStringFromObj(objv[4], &n);
      std::string newName = n > 2 && text[n - 2] == ':' ? std::string(text, (size_t)n - 2) : std::string(text);
      char letter = n > 2 && text[n - 2] == ':' ? text[n - 1] : old.Type();
      if (letter != old.Type()) return Fail("the new property must have the old one's type");
      if (!GoodColumnName(newName.c_str())) {
        std::string m = "bad property name \"" + newName + "\"";
        return Fail(m.c_str());
      }
      c4_Property now(letter, newName.c_str());
      if (now.GetId() != old.GetId() && view.FindProperty(now.GetId()) >= 0)
        return Fail("a property of that name exists");
      result = view.Rename(old, now);
      break;
    }
  }
  return NewView(result);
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
  Tcl_Obj* list = Tcl_NewObj();
  Tcl_ListObjAppendElement(nullptr, list, Tcl_NewIntObj(found));
  Tcl_ListObjAppendElement(nullptr, list, Tcl_NewIntObj(pos));
  Tcl_ListObjAppendElement(nullptr, list, Tcl_NewIntObj(count));
  return tcl_SetObjResult(list);
}
