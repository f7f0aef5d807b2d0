// c4_View::ReadInts and ReadTexts: the values of an int or text column for
// a range of rows, read through the column's handler rather than row by
// row through references and property lookups.
#include <cstring>

#include "model/sequence.h"
#include "persist/format.h"
#include "vellum/view.h"

bool c4_View::ReadInts(const c4_Property& prop, int first, int count, t4_i32* out) const {
  int col = _seq->PropIndex(prop.GetId());
  if (col < 0 || prop.Type() != 'I' || first < 0 || count < 0 || first > GetSize() - count) return false;
  c4_Handler& h = _seq->NthHandler(col);
  if (h.Property().Type() != 'I') return false;
  const c4_Sequence* context = _seq->HandlerContext(col);
  // A view that shows its own rows: the packed column itself.
  c4_FormatX* f = context == _seq ? dynamic_cast<c4_FormatX*>(&h) : nullptr;
  if (f != nullptr) {
    c4_ColOfInts& ints = f->Column();
    for (int i = 0; i < count; ++i) out[i] = ints.GetInt(first + i);
    return true;
  }
  c4_Bytes value;
  for (int i = 0; i < count; ++i) {
    h.GetBytes(_seq->RemapIndex(first + i, context), value);
    t4_i32 v = 0;
    if (value.Size() >= 4) memcpy(&v, value.Contents(), 4);
    out[i] = v;
  }
  return true;
}

bool c4_View::ReadTexts(const c4_Property& prop, int first, int count,
                        bool (*visit)(void* context, int row, const char* text), void* context) const {
  int col = _seq->PropIndex(prop.GetId());
  if (col < 0 || prop.Type() != 'S' || first < 0 || count < 0 || first > GetSize() - count) return false;
  c4_Handler& h = _seq->NthHandler(col);
  // Only a view that shows its own rows: a derived one reads its values
  // through its base, and a row it cannot map reads as empty.
  if (h.Property().Type() != 'S' || _seq->HandlerContext(col) != _seq) return false;
  c4_Bytes value;
  c4_Bytes ended;  // a value without its zero byte, terminated
  for (int i = 0; i < count; ++i) {
    h.GetBytes(first + i, value);
    const t4_byte* p = value.Contents();
    t4_i64 n = value.Size();
    const char* text = "";
    if (n > 0 && p[n - 1] == 0) {
      text = (const char*)p;
    } else if (n > 0) {
      t4_byte* t = ended.SetBuffer(n + 1);
      memcpy(t, p, (size_t)n);
      t[n] = 0;
      text = (const char*)t;
    }
    if (!visit(context, first + i, text)) break;
  }
  return true;
}
