// c4_View::ReadInts: the values of an int column for a range of rows,
// straight from the packed column when the view holds it itself.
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
