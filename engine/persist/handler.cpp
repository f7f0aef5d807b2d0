// c4_Handler: the defaults of the handler table and the operations every
// handler shares.
#include "persist/handler.h"

#include "persist/format.h"

c4_Handler::~c4_Handler() {}

bool c4_Handler::Define(int, const t4_byte**, const t4_byte*) { return true; }

void c4_Handler::FlipBytes() {}

void c4_Handler::Commit(c4_SaveContext&) {}

void c4_Handler::LeftOut() {}

bool c4_Handler::OldDefine(char, c4_Persist&) { return true; }

c4_Column* c4_Handler::GetNthMemoCol(int, bool) { return nullptr; }

bool c4_Handler::IsPersistent() const { return false; }

void c4_Handler::Unmapped() {}

bool c4_Handler::HasSubview(int) { return false; }

c4_ColOfInts* c4_Handler::PackedInts() { return nullptr; }

void c4_Handler::ClearBytes(c4_Bytes& value) const { value.SetBufferClear(f4_ClearFormat(_property.Type())); }

void c4_Handler::GetBytes(int index, c4_Bytes& value, bool copySmall) {
  t4_i64 length = 0;
  const void* p = Get(index, length);
  value = c4_Bytes(p, length, copySmall && length <= 8);
}

int c4_Handler::Compare(int index, const c4_Bytes& value) {
  // Always a private copy: value may have come out of the same scratch
  // buffer that reading our own value is about to overwrite.
  c4_Bytes other(value.Contents(), value.Size(), true);
  c4_Bytes mine;
  GetBytes(index, mine);
  return f4_CompareFormat(_property.Type(), mine, other);
}

void c4_Handler::Move(int from, int to) {
  if (from == to) return;
  c4_Bytes data;
  GetBytes(from, data);
  c4_Bytes copy(data.Contents(), data.Size(), true);  // Remove shifts the column
  Remove(from, 1);
  Insert(to > from ? to - 1 : to, copy, 1);
}
