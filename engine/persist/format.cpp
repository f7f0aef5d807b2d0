// The dispatch on type letters, and the orders of the variable-length kinds.
#include "persist/format.h"

#include <cstring>

#include "persist/handler.h"

namespace {

// Byte strings: unsigned bytes, then the length decides.
int CompareBytes(const c4_Bytes& a, const c4_Bytes& b) {
  t4_i64 n = a.Size() < b.Size() ? a.Size() : b.Size();
  const t4_byte* p = a.Contents();
  const t4_byte* q = b.Contents();
  for (t4_i64 i = 0; i < n; ++i)
    if (p[i] != q[i]) return p[i] < q[i] ? -1 : +1;
  t4_i64 d = a.Size() - b.Size();
  return d < 0 ? -1 : d > 0 ? +1 : 0;
}

int Fold(int c) { return c >= 'a' && c <= 'z' ? c - 0x20 : c; }

// Texts without regard to ASCII letter case, up to the first zero byte; the
// end of a value counts as its terminator.
int CompareText(const c4_Bytes& a, const c4_Bytes& b) {
  const t4_byte* p = a.Contents();
  const t4_byte* q = b.Contents();
  for (t4_i64 i = 0;; ++i) {
    int c = i < a.Size() ? Fold(p[i]) : 0;
    int d = i < b.Size() ? Fold(q[i]) : 0;
    if (c != d) return c < d ? -1 : +1;
    if (c == 0) return 0;
  }
}

}  // namespace

bool c4_FormatHandler::IsPersistent() const { return _owner.Persist() != nullptr; }

// B, S and V have no handler yet: structures naming them are refused, and
// their properties cannot be added to a storing sequence.
c4_Handler* f4_CreateFormat(const c4_Property& prop, c4_HandlerSeq& owner) {
  switch (prop.Type()) {
    case 'I': return new c4_FormatX(prop, owner, 4);
    case 'L': return new c4_FormatL(prop, owner);
    case 'F': return new c4_FormatF(prop, owner);
    case 'D': return new c4_FormatD(prop, owner);
    default: return nullptr;
  }
}

int f4_ClearFormat(char type) {
  switch (type) {
    case 'D':
    case 'L': return 8;
    case 'F':
    case 'I': return 4;
    case 'V': return (int)sizeof(c4_Sequence*);
    case 'S': return 1;
    default: return 0;
  }
}

int f4_CompareFormat(char type, const c4_Bytes& a, const c4_Bytes& b) {
  switch (type) {
    case 'I': return c4_FormatX::DoCompare(a, b);
    case 'L': return c4_FormatL::DoCompare(a, b);
    case 'F': return c4_FormatF::DoCompare(a, b);
    case 'D': return c4_FormatD::DoCompare(a, b);
    case 'B': return CompareBytes(a, b);
    case 'S': return CompareText(a, b);
    default: return 0;
  }
}
