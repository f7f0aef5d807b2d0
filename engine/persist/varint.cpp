// Variable-length integers: 7-bit groups, most significant first, bit 7 set
// on the last byte; a leading 0x00 marks a negative value stored as ~v.
#include <cstdint>

#include "persist/column.h"

void c4_Column::PushValue(t4_byte*& ptr, t4_i32 v) {
  uint64_t u = (uint32_t)v;
  if (v < 0) {
    *ptr++ = 0;
    u = (uint32_t)~v;
  }
  int n = 7;
  while ((u >> n) != 0) n += 7;  // at most 35 for a 31-bit magnitude
  while (n > 7) {
    n -= 7;
    *ptr++ = (t4_byte)((u >> n) & 0x7f);
  }
  *ptr++ = (t4_byte)((u & 0x7f) | 0x80);
}

bool c4_Column::PullValue(const t4_byte*& ptr, const t4_byte* end, t4_i32& value) {
  const t4_byte* p = ptr;
  if (p >= end) return false;
  bool negative = *p == 0;
  // Five groups hold every 31-bit magnitude, plus the sign byte.
  const t4_byte* stop = p + (negative ? kMaxVarInt : kMaxVarInt - 1);
  if (end < stop) stop = end;

  uint64_t acc = 0;
  for (;;) {
    if (p >= stop) return false;  // unterminated within the bytes, or over-long
    t4_byte b = *p++;
    acc = (acc << 7) + b;
    if (b & 0x80) break;
  }
  acc -= 0x80;
  if (acc > (uint64_t)INT32_MAX) return false;

  value = negative ? ~(t4_i32)acc : (t4_i32)acc;
  ptr = p;
  return true;
}
