// The soak model: values, structure texts, and the comparison with the
// engine's views.
#include "model.h"

#include <cstring>

namespace {

// Stands in for absent cells: 0, 0.0, no bytes and no rows. CellOf returns references to it, so it
// has to outlive every caller.
const Cell kCleared;

const Cell& CellOf(const Row& row, const std::string& name) {
  auto it = row.cells.find(name);
  return it != row.cells.end() ? it->second : kCleared;
}

int Fold(int c) { return c >= 'A' && c <= 'Z' ? c + 0x20 : c; }  // as strcasecmp in the C locale

// Subview cells must be handled by the caller, as SameRows does; here they would fall to the
// default and compare only s.
bool SameCell(char type, const Cell& a, const Cell& b) {
  switch (type) {
    case 'I':
    case 'L':
      return a.n == b.n;
    case 'F':
    case 'D':
      return a.d == b.d;
    default:
      return a.s == b.s;
  }
}

std::string Show(const std::string& bytes) {
  if (bytes.size() > 24) return "<" + std::to_string(bytes.size()) + " bytes>";
  std::string out = "'";
  for (unsigned char c : bytes) out += c >= 32 && c < 127 ? std::string(1, (char)c) : "\\x" + std::to_string(c);
  return out + "'";
}

}  // namespace

ColDef MakeDef(const std::string& name, char type) {
  ColDef def;
  def.name = name;
  def.type = type;
  // Copies of a ColDef share this property, so copying a model's definitions makes no new engine
  // properties.
  def.prop = std::make_shared<c4_Property>(type, name.c_str());
  return def;
}

// Nested fields go in brackets, as in "n:I,sub[s:S]". Field order shows in the text, so two
// structures with the same fields in another order differ.
std::string Describe(const std::vector<ColDef>& defs) {
  std::string out;
  for (const ColDef& d : defs) {
    if (!out.empty()) out += ",";
    out += d.type == 'V' ? d.name + "[" + Describe(d.sub) + "]" : d.name + ":" + d.type;
  }
  return out;
}

// Looking cells up through CellOf makes an absent cell equal to a stored zero or empty one. Cells
// whose names are not in defs are ignored.
bool SameRows(const std::vector<ColDef>& defs, const std::vector<Row>& a, const std::vector<Row>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    for (const ColDef& d : defs) {
      const Cell& x = CellOf(a[i], d.name);
      const Cell& y = CellOf(b[i], d.name);
      if (d.type == 'V' ? !SameRows(d.sub, x.sub, y.sub) : !SameCell(d.type, x, y)) return false;
    }
  return true;
}

bool SameModel(const Model& a, const Model& b) {
  // The structures are compared first, so a.defs can then describe the rows of both models.
  return Describe(a.defs) == Describe(b.defs) && SameRows(a.defs, a.rows, b.rows);
}

// The number and order of draws decide everything that follows in a run, so changing them changes
// what a given seed reproduces. Type V yields a cleared cell.
Cell RandomCell(char type, std::mt19937& rng) {
  static const t4_i64 kEdges[] = {0, 1, -1, 2147483647LL, -2147483647LL - 1, 127, -128, 65535};
  Cell c;
  switch (type) {
    case 'I':
      // Mostly -3 to 3, so that duplicates are common, with edge values mixed in; the next line
      // replaces a quarter of the results with an arbitrary 32-bit value.
      c.n = rng() % 3 == 0 ? kEdges[rng() % 8] : (t4_i32)(rng() % 7) - 3;
      if (rng() % 4 == 0) c.n = (t4_i32)rng();
      break;
    case 'L':
      c.n = rng() % 3 == 0 ? kEdges[rng() % 8] : (t4_i64)rng() << (rng() % 33);
      if (rng() % 5 == 0) c.n = -c.n;
      break;
    case 'F':
      // Eighths from -125 to 125 are exact in a float, so SameRow can compare them without a
      // tolerance.
      c.d = (double)(float)(((double)(rng() % 2001) - 1000.0) / 8.0);
      break;
    case 'D':
      // A quarter are whole numbers from 0 to 4, which gives sorts and selections equal keys.
      c.d = rng() % 4 == 0 ? (double)(rng() % 5) : ((double)rng() - 2147483648.0) / 7.0;
      break;
    case 'S': {
      // Few letters in both cases, so that texts often compare equal
      // without regard to case, and two of the marks that sort between the
      // upper and the lower case letters; now and then a long one.
      size_t n = rng() % 30 == 0 ? 5000 + rng() % 9000 : rng() % 6;
      for (size_t i = 0; i < n; ++i) c.s += "aAbBcC_["[rng() % 8];
      break;
    }
    case 'B': {
      size_t n = rng() % 25 == 0 ? 10000 + rng() % 10000 : rng() % 40;
      c.s.resize(n);
      // Extra zero bytes make sure that values are kept by length and not cut at a terminator.
      for (char& b : c.s) b = (char)(rng() % 4 == 0 ? 0 : rng());
      break;
    }
  }
  return c;
}

// Texts go in as C strings and so must hold no zero byte, which RandomCell's letters respect;
// bytes carry their length. Type V is ignored, so subviews have to be assigned separately.
void SetCell(const c4_RowRef& row, const ColDef& def, const Cell& cell) {
  const c4_Property& p = *def.prop;
  switch (def.type) {
    case 'I': c4_IntRef(row, p) = (t4_i32)cell.n; break;
    case 'L': c4_LongRef(row, p) = cell.n; break;
    case 'F': c4_FloatRef(row, p) = cell.d; break;
    case 'D': c4_DoubleRef(row, p) = cell.d; break;
    case 'S': c4_StringRef(row, p) = cell.s.c_str(); break;
    case 'B': c4_BytesRef(row, p) = c4_Bytes(cell.s.data(), (t4_i64)cell.s.size()); break;
  }
}

int CompareCells(char type, const Cell& a, const Cell& b) {
  switch (type) {
    case 'I':
    case 'L':
      return a.n < b.n ? -1 : a.n > b.n ? +1 : 0;
    case 'F':
    case 'D':
      return a.d < b.d ? -1 : a.d > b.d ? +1 : 0;
    case 'S':
      for (size_t i = 0;; ++i) {
        // Past its end a text reads as 0, so a prefix sorts first: "ab" against "ABc" is equal up
        // to index 2, where 0 is below 'c'. Folding to lower case matters for the marks: 'C'
        // counts as 99 and sorts after '_' (95), though unfolded it is 67.
        int c = i < a.s.size() ? Fold((unsigned char)a.s[i]) : 0;
        int d = i < b.s.size() ? Fold((unsigned char)b.s[i]) : 0;
        if (c != d) return c < d ? -1 : +1;
        if (c == 0) return 0;
      }
    default: {
      // The common part decides first, then the length: bytes 1,2 sort before 1,2,0.
      size_t n = a.s.size() < b.s.size() ? a.s.size() : b.s.size();
      int f = n > 0 ? memcmp(a.s.data(), b.s.data(), n) : 0;
      if (f != 0) return f < 0 ? -1 : +1;
      return a.s.size() < b.s.size() ? -1 : a.s.size() > b.s.size() ? +1 : 0;
    }
  }
}

bool SameRow(const c4_RowRef& row, const std::vector<ColDef>& defs, const Row& model, const std::string& where,
             std::string& why) {
  for (const ColDef& d : defs) {
    const Cell& want = CellOf(model, d.name);
    const c4_Property& p = *d.prop;
    // Row numbers follow "!" and fields follow ".", so a nested difference reads like
    // "!0.t0!3.i1".
    std::string at = where + "." + d.name;
    switch (d.type) {
      case 'I': {
        t4_i32 got = c4_IntRef(row, p);
        // Narrowed just as SetCell narrowed it when writing. The comma expression fills why and
        // returns false in one statement.
        if (got != (t4_i32)want.n) return why = at + ": " + std::to_string(got) + " for " + std::to_string(want.n), false;
        break;
      }
      case 'L': {
        t4_i64 got = c4_LongRef(row, p);
        if (got != want.n) return why = at + ": " + std::to_string(got) + " for " + std::to_string(want.n), false;
        break;
      }
      case 'F': {
        double got = c4_FloatRef(row, p);
        if (got != want.d) return why = at + ": " + std::to_string(got) + " for " + std::to_string(want.d), false;
        break;
      }
      case 'D': {
        double got = c4_DoubleRef(row, p);
        if (got != want.d) return why = at + ": " + std::to_string(got) + " for " + std::to_string(want.d), false;
        break;
      }
      case 'S': {
        const char* got = c4_StringRef(row, p);
        if (got == nullptr || want.s != got)
          return why = at + ": " + Show(got ? got : "(null)") + " for " + Show(want.s), false;
        break;
      }
      case 'B': {
        c4_Bytes got = c4_BytesRef(row, p);
        // Built with the explicit size so that embedded zero bytes take part in the comparison.
        std::string bytes((const char*)got.Contents(), (size_t)got.Size());
        if (bytes != want.s) return why = at + ": " + Show(bytes) + " for " + Show(want.s), false;
        break;
      }
      case 'V': {
        c4_View sub = c4_ViewRef(row, p);
        // SameView and SameRow call each other down the subviews; the first difference ends the
        // whole walk, with why already set at the deepest level.
        if (!SameView(sub, d.sub, want.sub, at, why)) return false;
        break;
      }
    }
  }
  return true;
}

bool SameView(const c4_View& view, const std::vector<ColDef>& defs, const std::vector<Row>& rows,
              const std::string& where, std::string& why) {
  // Checked before any row is read, so the loop's index is valid on both sides.
  if (view.GetSize() != (int)rows.size())
    return why = where + ": " + std::to_string(view.GetSize()) + " rows for " + std::to_string(rows.size()), false;
  for (size_t i = 0; i < rows.size(); ++i)
    if (!SameRow(view[(int)i], defs, rows[i], where + "!" + std::to_string(i), why)) return false;
  return true;
}
