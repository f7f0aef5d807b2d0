// Parsing, printing and checking of structure descriptions.
#include "persist/field.h"

#include <cstring>

c4_Field::c4_Field(const char*& text, c4_Field* parent) : _type('S'), _indirect(this) {
  Parse(text, parent, 0);
}

c4_Field::c4_Field(const char*& text, c4_Field* parent, int depth) : _type('S'), _indirect(this) {
  Parse(text, parent, depth);
}

// Reads one field and leaves text on the delimiter that ended it, or just past the closing bracket
// of a subview. Each subfield is built by the same routine on the shared pointer, so the caller
// resumes where the child stopped.
void c4_Field::Parse(const char*& text, c4_Field* parent, int depth) {
  size_t n = strcspn(text, ",[]");
  const char* colon = (const char*)memchr(text, ':', n);
  if (colon != nullptr) {
    _name = c4_String(text, (int)(colon - text));
    // Clearing bit 0x20 upper-cases an ASCII letter, so "a:i" gives type 'I'; later letters of the
    // type word are skipped.
    _type = (char)(colon[1] & ~0x20);
  } else {
    _name = c4_String(text, (int)n);
    _type = 'S';
  }
  text += n;

  if (*text != '[') return;
  ++text;
  _type = 'V';

  if (*text == '^') {
    ++text;
    // In "x[y:I,z[^]]", z refers back to x, the field that encloses it.
    if (parent != nullptr) _indirect = parent;
  }
  // Without this exit, "x[]" would gain one subfield with an empty name.
  if (*text == ']') {
    ++text;
    return;
  }

  if (depth >= kMaxDepth) {
    // Too deep to descend: skip the rest of this subview, brackets balanced.
    int open = 1;
    for (; *text != 0 && open > 0; ++text) {
      if (*text == '[') ++open;
      else if (*text == ']') --open;
    }
    return;
  }

  for (;;) {
    _subFields.Add(new c4_Field(text, this, depth + 1));
    char c = *text;
    if (c == 0) break;  // an open list ends at the end of the text
    // Steps over the comma or the closing bracket alike; only a comma continues the list.
    ++text;
    if (c != ',') break;
  }
}

c4_Field::~c4_Field() {
  // Subfields are owned here; _indirect points to this field or its parent and is not deleted.
  for (int i = _subFields.GetSize(); --i >= 0;) delete (c4_Field*)_subFields.GetAt(i);
}

c4_String c4_Field::Description(bool anonymous) const {
  c4_String s = anonymous ? c4_String("?") : _name;
  if (_type == 'V') return s + "[" + DescribeSubFields(anonymous) + "]";
  // Type 'M' is printed as 'B', so the text does not tell the two apart.
  char type[3] = {':', _type == 'M' ? 'B' : _type, 0};
  return s + type;
}

c4_String c4_Field::DescribeSubFields(bool anonymous) const {
  if (IsRecursive()) return "^";
  c4_String s;
  for (int i = 0; i < NumSubFields(); ++i) {
    if (i > 0) s = s + ",";
    s = s + SubField(i).Description(anonymous);
  }
  return s;
}

namespace {

// Recursive-descent checker over the same grammar the parser reads.
class DescriptionChecker {
public:
  explicit DescriptionChecker(const char* text) : _p(text) {}

  // List stops at a stray bracket, so "a]" is refused by the end-of-text test.
  bool CheckAll() { return List(0) && *_p == 0; }

private:
  static bool IsDelimiter(char c) { return c == 0 || c == ',' || c == '[' || c == ']'; }

  static bool KnownType(char c) {
    char upper = (char)(c & ~0x20);
    // A space becomes 0 above, and strchr would match that with the string's terminator.
    return upper != 0 && strchr("ILFDSBVM", upper) != nullptr;
  }

  // An empty list is allowed (an empty storage, or "x[]").
  bool List(int depth) {
    if (*_p == 0 || *_p == ']') return true;
    for (;;) {
      if (!Field(depth)) return false;
      if (*_p != ',') return true;
      ++_p;
    }
  }

  bool Field(int depth) {
    const char* start = _p;
    while (!IsDelimiter(*_p) && *_p != ':') {
      if (*_p == '^' || (unsigned char)*_p < 0x20) return false;
      ++_p;
    }
    if (_p == start) return false;  // every field needs a name
    if (*_p == ':') {
      ++_p;
      if (!KnownType(*_p)) return false;
      while (!IsDelimiter(*_p)) {  // rest of the type word is ignored
        if (*_p == ':' || *_p == '^' || (unsigned char)*_p < 0x20) return false;
        ++_p;
      }
    }
    if (*_p != '[') return true;
    ++_p;
    // Also bounds the checker's own recursion.
    if (depth + 1 >= c4_Field::kMaxDepth) return false;  // the parser's limit
    if (*_p == '^') {
      ++_p;
    } else if (!List(depth + 1)) {
      return false;
    }
    if (*_p != ']') return false;
    ++_p;
    return true;
  }

  const char* _p;
};

}  // namespace

// Refuses the characters that Parse or the checker treats as syntax, so a name cannot split into
// several fields.
bool f4_IsColumnName(const char* name) {
  if (name == nullptr || *name == 0) return false;
  for (const char* p = name; *p != 0; ++p)
    if (strchr(",[]:^", *p) != nullptr || (unsigned char)*p < 0x20) return false;
  return true;
}

bool f4_CheckDescription(const char* description) {
  if (description == nullptr) return false;
  return DescriptionChecker(description).CheckAll();
}
