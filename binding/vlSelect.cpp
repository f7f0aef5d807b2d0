// TclSelector: matching rows against conditions, narrowing by exact keys,
// sorting the selected rows.
#include "vlSelect.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vlbinding.h"

const char* const TclSelector::kOptions[] = {
    "-min", "-max", "-exact", "-glob", "-regexp", "-keyword",
    "-first", "-count", "-sort", "-rsort", "-globnc", nullptr};

namespace {

// The elements of list, each counted once more for the caller.  A text that
// is no proper list yields the elements before its fault: the longest
// prefix ending at white space that is a list.
void ListPrefix(Tcl_Obj* list, std::vector<Tcl_Obj*>& out) {
  int n;
  Tcl_Obj** elems;
  if (Tcl_ListObjGetElements(nullptr, list, &n, &elems) == TCL_OK) {
    for (int i = 0; i < n; ++i) {
      Tcl_IncrRefCount(elems[i]);
      out.push_back(elems[i]);
    }
    return;
  }
  std::string text = Tcl_GetString(list);
  int best = 0;
  const char** words = nullptr;
  for (size_t k = 0; k < text.size(); ++k) {
    if (!isspace((unsigned char)text[k])) continue;
    int argc;
    const char** argv;
    if (Tcl_SplitList(nullptr, text.substr(0, k).c_str(), &argc, &argv) != TCL_OK) continue;
    if (words != nullptr) Tcl_Free((char*)words);
    words = argv;
    best = argc;
  }
  for (int i = 0; i < best; ++i) {
    Tcl_Obj* obj = Tcl_NewStringObj(words[i], -1);
    Tcl_IncrRefCount(obj);
    out.push_back(obj);
  }
  if (words != nullptr) Tcl_Free((char*)words);
}

}  // namespace

struct TclSelector::Condition {
  Condition(int k, const c4_View& p, Tcl_Obj* v)
      : kind(k), props(p), value(Tcl_GetString(v)), valueObj(Tcl_DuplicateObj(v)),
        never(false), regexp(nullptr) {
    Tcl_IncrRefCount(valueObj);
  }
  ~Condition() { Tcl_DecrRefCount(valueObj); }

  int kind;
  c4_View props;
  c4_String value;
  Tcl_Obj* valueObj;           // a private copy: its internal form is ours
  bool never;                  // no row can satisfy it
  c4_Row key;                  // comparing kinds: the value under each property
  Tcl_RegExp regexp;           // -regexp: compiled once
  std::vector<bool> plainText; // per property: read the stored text directly
  // -glob: the pattern's leading plain ASCII bytes, which every matching
  // text starts with, and whether the rest is all stars (or nothing), so
  // that the prefix (or the whole text) alone decides.
  std::string globPrefix;
  enum { kMatchPattern, kPrefixOnly, kWholeText } globRest = kMatchPattern;
};

TclSelector::TclSelector(Tcl_Interp* interp, const c4_View& view)
    : _first(0), _count(-1), _interp(interp), _view(view), _temp(nullptr) {}

TclSelector::~TclSelector() {
  for (Condition* c : _conditions) delete c;
  if (_temp != nullptr) Tcl_DecrRefCount(_temp);
}

c4_View TclSelector::GetAsProps(Tcl_Obj* list) {
  c4_View result;
  std::vector<Tcl_Obj*> items;
  ListPrefix(list, items);
  for (Tcl_Obj* item : items) {
    result.AddProperty(AsProperty(item, _view));
    Tcl_DecrRefCount(item);
  }
  return result;
}

int TclSelector::AddCondition(int kind, Tcl_Obj* props, Tcl_Obj* value) {
  c4_View view = GetAsProps(props);
  if (view.NumProperties() > 0) _conditions.push_back(new Condition(kind, view, value));
  return TCL_OK;
}

void TclSelector::Prepare() {
  for (Condition* c : _conditions) {
    int n = c->props.NumProperties();
    switch (c->kind) {
      case kPlain:
      case kMin:
      case kMax:
        // The value does not depend on the row: convert it once.  A value
        // that does not convert for one of the properties rejects every row.
        for (int i = 0; i < n && !c->never; ++i)
          if (SetAsObj(_interp, c->key, c->props.NthProperty(i), c->valueObj) != TCL_OK) c->never = true;
        break;
      case kRegexp:
        c->regexp = Tcl_GetRegExpFromObj(_interp, c->valueObj, TCL_REG_ADVANCED);
        if (c->regexp == nullptr) c->never = true;  // a faulty expression matches nothing
        break;
      case kGlob: {
        // An ASCII byte of the pattern other than * ? [ \ matches only
        // that byte: no other UTF-8 sequence reads as that character.
        const char* v = c->value.Data();
        size_t k = 0;
        while (v[k] != 0 && (unsigned char)v[k] < 0x80 && strchr("*?[\\", v[k]) == nullptr) ++k;
        c->globPrefix.assign(v, k);
        size_t stars = k;
        while (v[stars] == '*') ++stars;
        if (v[stars] == 0) c->globRest = stars == k ? Condition::kWholeText : Condition::kPrefixOnly;
        break;
      }
      default:
        break;
    }
    for (int i = 0; i < n; ++i) {
      const c4_Property& p = c->props.NthProperty(i);
      int col = _view.FindProperty(p.GetId());
      c->plainText.push_back(p.Type() == 'S' && col >= 0 && _view.NthProperty(col).Type() == 'S');
    }
  }
  Tcl_ResetResult(_interp);  // messages of failed conversions stay private
}

bool TclSelector::MatchOneKeyword(const char* text, const c4_String& value) {
  int n = value.GetLength();
  if (n == 0) return true;
  const unsigned char* s = (const unsigned char*)text;
  const char* v = value.Data();
  int lo = tolower((unsigned char)v[0]), up = toupper((unsigned char)v[0]);
  for (size_t i = 0; s[i] != 0; ++i) {
    if (i > 0 && ((s[i] != lo && s[i] != up) || isalnum(s[i - 1]))) continue;
    if (strncasecmp((const char*)s + i, v, (size_t)n) == 0) return true;
  }
  return false;
}

bool TclSelector::MatchOneString(int kind, const char* text, const c4_String& value) {
  switch (kind) {
    case kExact: return strcmp(text, value.Data()) == 0;
    case kGlob: return Tcl_StringMatch(text, value.Data()) != 0;
    case kKeyword: return MatchOneKeyword(text, value);
    case kGlobNoCase: return Tcl_StringCaseMatch(text, value.Data(), TCL_MATCH_NOCASE) != 0;
    case kRegexp: {
      Tcl_RegExp re = Tcl_RegExpCompile(_interp, value.Data());
      int r = re != nullptr ? Tcl_RegExpExec(_interp, re, text, text) : -1;
      if (r < 0) Tcl_ResetResult(_interp);
      return r > 0;
    }
    default: return false;
  }
}

bool TclSelector::MatchText(Condition& c, const char* text) {
  if (c.kind == kRegexp) {
    int r = Tcl_RegExpExec(_interp, c.regexp, text, text);
    if (r < 0) Tcl_ResetResult(_interp);
    return r > 0;
  }
  if (c.kind == kGlob) {
    size_t n = c.globPrefix.size();
    switch (c.globRest) {
      case Condition::kWholeText: return strcmp(text, c.globPrefix.c_str()) == 0;
      case Condition::kPrefixOnly: return strncmp(text, c.globPrefix.c_str(), n) == 0;
      default:
        if (strncmp(text, c.globPrefix.c_str(), n) != 0) return false;
    }
  }
  return MatchOneString(c.kind, text, c.value);
}

bool TclSelector::MatchString(Condition& c, const c4_RowRef& row) {
  if (c.never) return false;
  for (int i = 0; i < c.props.NumProperties(); ++i) {
    const c4_Property& p = c.props.NthProperty(i);
    const char* text;
    if (c.plainText[i]) {
      text = c4_StringRef(row, p);
    } else {
      if (GetAsObj(row, p, _temp) == nullptr) continue;
      text = Tcl_GetString(_temp);
    }
    if (MatchText(c, text)) return true;
  }
  return false;
}

namespace {

// One block of rows of a text walk: which of them still pass.
struct TextBlock {
  TclSelector* selector;
  TclSelector::Condition* cond;
  int at;
  std::vector<char>* pass;
};

}  // namespace

bool TclSelector::VisitText(void* context, int row, const char* text) {
  TextBlock& b = *(TextBlock*)context;
  char& ok = (*b.pass)[(size_t)(row - b.at)];
  if (ok) ok = b.selector->MatchText(*b.cond, text);
  return true;
}

bool TclSelector::SelectTexts(int first, int end, int count, std::vector<t4_i32>& rows) {
  for (Condition* c : _conditions) {
    switch (c->kind) {
      case kExact:
      case kGlob:
      case kRegexp:
      case kKeyword:
      case kGlobNoCase: break;
      default: return false;
    }
    if (c->props.NumProperties() != 1 || !c->plainText[0]) return false;
    if (!_view.ReadTexts(c->props.NthProperty(0), first, 0, VisitText, nullptr)) return false;
  }
  for (Condition* c : _conditions)
    if (c->never) return true;
  const int kBlock = 4096;
  std::vector<char> pass((size_t)kBlock);
  for (int at = first; at < end && (int)rows.size() < count; at += kBlock) {
    int n = end - at < kBlock ? end - at : kBlock;
    std::fill(pass.begin(), pass.begin() + n, (char)1);
    for (Condition* c : _conditions) {
      TextBlock block{this, c, at, &pass};
      _view.ReadTexts(c->props.NthProperty(0), at, n, VisitText, &block);
    }
    for (int i = 0; i < n && (int)rows.size() < count; ++i)
      if (pass[(size_t)i]) rows.push_back(at + i);
  }
  return true;
}

bool TclSelector::MatchCompare(Condition& c, const c4_RowRef& row) {
  if (c.never) return false;
  // The key row's columns are the condition's properties in order: one
  // comparison covers them all (equal on every one; -min and -max order
  // them as the columns come).
  int f = c.key.Compare(row);
  switch (c.kind) {
    case kMin: return f <= 0;
    case kMax: return f >= 0;
    default: return f == 0;
  }
}

bool TclSelector::SelectInts(int first, int end, int count, std::vector<t4_i32>& rows) {
  struct Test {
    c4_IntProp prop;
    t4_i32 lo, hi;  // the values that pass
  };
  std::vector<Test> tests;
  bool none = false;
  for (Condition* c : _conditions) {
    if (c->props.NumProperties() != 1) return false;
    const c4_Property& p = c->props.NthProperty(0);
    int col = _view.FindProperty(p.GetId());
    if (p.Type() != 'I' || col < 0 || _view.NthProperty(col).Type() != 'I') return false;
    Test t{c4_IntProp(p.Name()), INT32_MIN, INT32_MAX};
    switch (c->kind) {
      case kPlain:
      case kMin:
      case kMax: {
        if (c->never) {
          none = true;
          break;
        }
        t4_i32 key = t.prop(c->key);
        if (c->kind != kMax) t.lo = key;
        if (c->kind != kMin) t.hi = key;
        break;
      }
      case kExact: {
        // The text of the stored number must equal the value: only a
        // number written as the column's values print matches.
        char* tail;
        errno = 0;
        long long v = strtoll(c->value.Data(), &tail, 10);
        char text[32];
        if (errno != 0 || v < INT32_MIN || v > INT32_MAX) {
          none = true;
          break;
        }
        snprintf(text, sizeof text, "%d", (int)v);
        if (strcmp(text, c->value.Data()) != 0) none = true;
        t.lo = t.hi = (t4_i32)v;
        break;
      }
      default: return false;
    }
    tests.push_back(t);
  }
  if (none) return true;

  const int kBlock = 4096;
  std::vector<std::vector<t4_i32>> values(tests.size(), std::vector<t4_i32>((size_t)kBlock));
  for (int at = first; at < end && (int)rows.size() < count; at += kBlock) {
    int n = end - at < kBlock ? end - at : kBlock;
    for (size_t k = 0; k < tests.size(); ++k)
      if (!_view.ReadInts(tests[k].prop, at, n, values[k].data())) return false;
    for (int i = 0; i < n && (int)rows.size() < count; ++i) {
      bool ok = true;
      for (size_t k = 0; k < tests.size() && ok; ++k) {
        t4_i32 v = values[k][(size_t)i];
        ok = v >= tests[k].lo && v <= tests[k].hi;
      }
      if (ok) rows.push_back(at + i);
    }
  }
  return true;
}

bool TclSelector::Match(const c4_RowRef& row) {
  for (Condition* c : _conditions) {
    bool ok = c->kind == kPlain || c->kind == kMin || c->kind == kMax ? MatchCompare(*c, row)
                                                                      : MatchString(*c, row);
    if (!ok) return false;
  }
  return true;
}

void TclSelector::ExactKeyProps(const c4_RowRef& key) {
  for (Condition* c : _conditions) {
    if (c->kind != kPlain && c->kind != kExact) continue;
    for (int i = 0; i < c->props.NumProperties(); ++i) {
      Tcl_Obj* value = Tcl_DuplicateObj(c->valueObj);
      Tcl_IncrRefCount(value);
      SetAsObj(_interp, key, c->props.NthProperty(i), value);  // failures leave it out
      Tcl_DecrRefCount(value);
    }
  }
  Tcl_ResetResult(_interp);
}

int TclSelector::DoSelect(Tcl_Obj* list, c4_View* result) {
  int n = _view.GetSize();
  int first = _first < 0 ? 0 : _first > n ? n : _first;
  int count = _count < 0 ? n : _count > n - first ? n - first : _count;

  c4_IntProp pIndex("index");
  c4_View map(pIndex);

  if (_temp == nullptr) {
    _temp = Tcl_NewObj();
    Tcl_IncrRefCount(_temp);
  }
  Prepare();

  c4_Row key;
  ExactKeyProps(key);
  if (key.Container().NumProperties() > 0 && _view.RestrictSearch(key, first, count) != 0) count = 0;

  // The matching row numbers, then their order: sorted on typed keys
  // without a sorted view, unless the caller wants the view.
  std::vector<t4_i32> rows;
  int end = _view.GetSize();
  if (_conditions.empty()) {
    rows.resize((size_t)(count < end - first ? count : end - first));
    for (size_t k = 0; k < rows.size(); ++k) rows[k] = first + (t4_i32)k;
  } else if (!SelectInts(first, end, count, rows) && !SelectTexts(first, end, count, rows)) {
    for (; first < end && (int)rows.size() < count; ++first)
      if (Match(_view[first])) rows.push_back(first);
  }
  int i = (int)rows.size();
  bool sorted = i > 1 && _sortProps.NumProperties() > 0;

  if (list != nullptr) {
    // The rows are sorted in place unless the view below wants them.
    std::vector<t4_i32> copy;
    if (sorted && result != nullptr) copy = rows;
    std::vector<t4_i32>& order = copy.empty() ? rows : copy;
    if (sorted) _view.SortRows(_sortProps, _sortDown, order.data(), i);
    std::vector<Tcl_Obj*> elems((size_t)i);
    for (int k = 0; k < i; ++k) elems[(size_t)k] = Tcl_NewIntObj(order[(size_t)k]);
    int had;
    if (Tcl_ListObjLength(nullptr, list, &had) != TCL_OK ||
        Tcl_ListObjReplace(nullptr, list, had, 0, i, elems.data()) != TCL_OK)
      return TCL_ERROR;
  }
  if (result == nullptr) return TCL_OK;

  map.SetSize(i);
  for (int k = 0; k < i; ++k) pIndex(map[k]) = rows[(size_t)k];
  c4_View order;
  if (sorted) order = _view.RemapWith(map).SortOnReverse(_sortProps, _sortDown);
  if (result != nullptr) *result = sorted ? order : map;
  return TCL_OK;
}

int TclSelector::AddCriteria(Tcl& cmd, int from) {
  int i = from;
  while (i + 1 < cmd.objc) {
    Tcl_Obj* word = cmd.objv[i];
    int kind = kPlain;
    if (Tcl_GetString(word)[0] == '-') {
      kind = cmd.tcl_GetIndexFromObj(word, kOptions);
      if (kind < 0) return cmd.Error();
    }
    switch (kind) {
      case kPlain:
        AddCondition(kind, word, cmd.objv[i + 1]);
        i += 2;
        break;
      case kFirst:
      case kCount: {
        int n = cmd.tcl_GetIntFromObj(cmd.objv[i + 1]);
        if (cmd.Error() != TCL_OK) return cmd.Error();
        (kind == kFirst ? _first : _count) = n;
        i += 2;
        break;
      }
      case kSort:
      case kRsort: {
        c4_View props = GetAsProps(cmd.objv[i + 1]);
        for (int k = 0; k < props.NumProperties(); ++k) {
          _sortProps.AddProperty(props.NthProperty(k));
          if (kind == kRsort) _sortDown.AddProperty(props.NthProperty(k));
        }
        i += 2;
        break;
      }
      default:
        if (i + 2 >= cmd.objc) return cmd.Fail("not enough arguments");
        AddCondition(kind, cmd.objv[i + 1], cmd.objv[i + 2]);
        i += 3;
        break;
    }
  }
  // A single word left at the end is ignored.
  return cmd.Error();
}
