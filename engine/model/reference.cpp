// Cursors, row references and value references: every read and write goes
// through the cursor's sequence.
#include <cstring>

#include "model/sequence.h"
#include "persist/colofints.h"

c4_RowRef c4_Cursor::operator*() const { return c4_RowRef(*this); }

c4_RowRef c4_Cursor::operator[](int offset) const { return c4_RowRef(*this + offset); }

c4_RowRef& c4_RowRef::operator=(const c4_RowRef& source) {
  if (_cursor != source._cursor) _cursor._seq->SetAt(_cursor._index, source._cursor);
  return *this;
}

int c4_RowRef::Compare(const c4_RowRef& other) const { return _cursor._seq->Compare(_cursor._index, other._cursor); }

// --- c4_Reference

t4_i64 c4_Reference::GetSize() const { return _cursor._seq->ItemSize(_cursor._index, _property.GetId()); }

bool c4_Reference::GetData(c4_Bytes& buf) const { return _cursor._seq->Get(_cursor._index, _property.GetId(), buf); }

void c4_Reference::SetData(const c4_Bytes& buf) const { _cursor._seq->Set(_cursor._index, _property, buf); }

c4_Reference& c4_Reference::operator=(const c4_Reference& other) {
  c4_Bytes data;
  other.GetData(data);
  // An owned copy: the bytes may live in the very column being written.
  c4_Bytes copy(data.Contents(), data.Size(), true);
  SetData(copy);
  return *this;
}

bool operator==(const c4_Reference& a, const c4_Reference& b) {
  c4_Bytes da, db;
  bool fa = a.GetData(da);
  // Copied before b is read, which may reuse the same scratch buffer.
  c4_Bytes ca(da.Contents(), da.Size(), true);
  bool fb = b.GetData(db);

  if (!fa) ca.SetBufferClear(db.Size());
  if (!fb) db.SetBufferClear(ca.Size());
  return ca == db;
}

// --- typed references

namespace {

// The first size bytes of the value, zero-filled when missing or shorter.
void ReadFixed(const c4_Reference& ref, void* out, size_t size) {
  memset(out, 0, size);
  c4_Bytes data;
  if (!ref.GetData(data)) return;
  size_t n = data.Size() < (t4_i64)size ? (size_t)data.Size() : size;
  if (n > 0) memcpy(out, data.Contents(), n);
}

// The packed column that holds ref's value as exactly size bytes, or null:
// then ReadFixed reads the same bytes through the sequence.
c4_ColOfInts* Packed(const c4_Reference& ref, int size) {
  c4_ColOfInts* col = ref.Cursor()._seq->PackedInts(ref.Property().GetId());
  return col != nullptr && col->DataSize() == size ? col : nullptr;
}

}  // namespace

c4_IntRef::operator t4_i32() const {
  if (c4_ColOfInts* col = Packed(*this, 4)) return col->GetInt(_cursor._index);
  t4_i32 v;
  ReadFixed(*this, &v, sizeof v);
  return v;
}

c4_IntRef& c4_IntRef::operator=(t4_i32 value) {
  SetData(c4_Bytes(&value, sizeof value));
  return *this;
}

c4_LongRef::operator t4_i64() const {
  if (c4_ColOfInts* col = Packed(*this, 8)) return col->GetLong(_cursor._index);
  t4_i64 v;
  ReadFixed(*this, &v, sizeof v);
  return v;
}

c4_LongRef& c4_LongRef::operator=(t4_i64 value) {
  SetData(c4_Bytes(&value, sizeof value));
  return *this;
}

c4_FloatRef::operator double() const {
  float v;
  if (c4_ColOfInts* col = Packed(*this, 4)) {
    t4_i32 bits = col->GetInt(_cursor._index);
    memcpy(&v, &bits, sizeof v);
    return v;
  }
  ReadFixed(*this, &v, sizeof v);
  return v;
}

c4_FloatRef& c4_FloatRef::operator=(double value) {
  float v = (float)value;
  SetData(c4_Bytes(&v, sizeof v));
  return *this;
}

c4_DoubleRef::operator double() const {
  double v;
  if (c4_ColOfInts* col = Packed(*this, 8)) {
    t4_i64 bits = col->GetLong(_cursor._index);
    memcpy(&v, &bits, sizeof v);
    return v;
  }
  ReadFixed(*this, &v, sizeof v);
  return v;
}

c4_DoubleRef& c4_DoubleRef::operator=(double value) {
  SetData(c4_Bytes(&value, sizeof value));
  return *this;
}

c4_StringRef::operator const char*() const {
  c4_Bytes data;
  if (!GetData(data) || data.Size() == 0) return "";
  const t4_byte* p = data.Contents();
  t4_i64 n = data.Size();
  bool borrowed = !data.IsInline() && !data.OwnsHeap();
  if (borrowed && p[n - 1] == 0) return (const char*)p;

  // A value held by data itself, or one without a terminating zero (a
  // column of another type): terminated in the sequence's scratch buffer.
  c4_Bytes copy(p, n, true);
  t4_byte* text = _cursor._seq->Buffer().SetBuffer(n + 1);
  memcpy(text, copy.Contents(), (size_t)n);
  text[n] = 0;
  return (const char*)text;
}

c4_StringRef& c4_StringRef::operator=(const char* text) {
  SetData(c4_Bytes(text, (t4_i64)strlen(text) + 1));
  return *this;
}

c4_BytesRef::operator c4_Bytes() const {
  c4_Bytes data;
  GetData(data);
  return data;
}

c4_BytesRef& c4_BytesRef::operator=(const c4_Bytes& value) {
  SetData(value);
  return *this;
}
