// Rows: a cursor or a row reference designates one row of one sequence; a
// reference reads and writes one value of one row; a free-standing row is a
// row reference whose row lives in a private one-row table of its own.
#ifndef VELLUM_ROW_H
#define VELLUM_ROW_H

#include "vellum/values.h"

class c4_Property;
class c4_RowRef;
class c4_Sequence;
class c4_View;

// A cursor designates row _index of sequence _seq.
class c4_Cursor {
public:
  c4_Cursor(c4_Sequence& seq, int index) : _seq(&seq), _index(index) {}

  c4_RowRef operator*() const;
  c4_RowRef operator[](int offset) const;

  c4_Cursor& operator++() {
    ++_index;
    return *this;
  }
  c4_Cursor operator++(int) {
    c4_Cursor old = *this;
    ++_index;
    return old;
  }
  c4_Cursor& operator--() {
    --_index;
    return *this;
  }
  c4_Cursor operator--(int) {
    c4_Cursor old = *this;
    --_index;
    return old;
  }
  c4_Cursor& operator+=(int n) {
    _index += n;
    return *this;
  }
  c4_Cursor& operator-=(int n) {
    _index -= n;
    return *this;
  }
  c4_Cursor operator+(int n) const { return c4_Cursor(*_seq, _index + n); }
  c4_Cursor operator-(int n) const { return c4_Cursor(*_seq, _index - n); }
  int operator-(const c4_Cursor& other) const { return _index - other._index; }

  friend bool operator==(const c4_Cursor& a, const c4_Cursor& b) { return a._seq == b._seq && a._index == b._index; }
  friend bool operator!=(const c4_Cursor& a, const c4_Cursor& b) { return !(a == b); }
  friend bool operator<(const c4_Cursor& a, const c4_Cursor& b) {
    return a._seq < b._seq || (a._seq == b._seq && a._index < b._index);
  }

  c4_Sequence* _seq;
  int _index;
};

// One row of one sequence.  It does not keep the sequence alive.
class c4_RowRef {
public:
  explicit c4_RowRef(c4_Cursor cursor) : _cursor(cursor) {}
  c4_RowRef(const c4_RowRef& other) = default;

  // Copies every property of source into this row (SetAt): missing ones are
  // added here, and ours that source lacks are cleared.  Same row: nothing.
  c4_RowRef& operator=(const c4_RowRef& source);

  c4_Cursor Cursor() const { return _cursor; }
  c4_View Container() const;  // defined with the view class

  // -1, 0 or +1: this row against other, on this row's properties in
  // column order.
  int Compare(const c4_RowRef& other) const;

protected:
  c4_Cursor _cursor;
};

// One value: a row and a property.  The property object must outlive it.
class c4_Reference {
public:
  c4_Reference(const c4_RowRef& row, const c4_Property& prop) : _cursor(row.Cursor()), _property(prop) {}
  c4_Reference(const c4_Reference& other) = default;

  // Copies other's value into this row and property (adding the property
  // when missing); a value other's row lacks stores the cleared value.
  c4_Reference& operator=(const c4_Reference& other);

  // The value's size in bytes, or -1 when the row lacks the property.
  t4_i64 GetSize() const;
  // The value as the sequence hands it out (borrowed); false when absent.
  bool GetData(c4_Bytes& buf) const;
  void SetData(const c4_Bytes& buf) const;

  const c4_Property& Property() const { return _property; }
  c4_Cursor Cursor() const { return _cursor; }

  // A side whose row lacks its property reads as zero bytes of the other
  // side's size; then the byte values are compared.
  friend bool operator==(const c4_Reference& a, const c4_Reference& b);
  friend bool operator!=(const c4_Reference& a, const c4_Reference& b) { return !(a == b); }

protected:
  c4_Cursor _cursor;
  const c4_Property& _property;
};

class c4_IntRef : public c4_Reference {
public:
  using c4_Reference::c4_Reference;
  using c4_Reference::operator=;
  operator t4_i32() const;
  c4_IntRef& operator=(t4_i32 value);
};

class c4_LongRef : public c4_Reference {
public:
  using c4_Reference::c4_Reference;
  using c4_Reference::operator=;
  operator t4_i64() const;
  c4_LongRef& operator=(t4_i64 value);
};

// Floats are kept as 4 bytes and handed out widened to double.
class c4_FloatRef : public c4_Reference {
public:
  using c4_Reference::c4_Reference;
  using c4_Reference::operator=;
  operator double() const;
  c4_FloatRef& operator=(double value);
};

class c4_DoubleRef : public c4_Reference {
public:
  using c4_Reference::c4_Reference;
  using c4_Reference::operator=;
  operator double() const;
  c4_DoubleRef& operator=(double value);
};

// The text read points into the view's own storage: valid until the view
// is next changed (for custom views, until the next read through it).
class c4_StringRef : public c4_Reference {
public:
  using c4_Reference::c4_Reference;
  using c4_Reference::operator=;
  operator const char*() const;
  c4_StringRef& operator=(const char* text);  // text must not be null
};

class c4_BytesRef : public c4_Reference {
public:
  using c4_Reference::c4_Reference;
  using c4_Reference::operator=;
  operator c4_Bytes() const;  // borrowed; empty when missing
  c4_BytesRef& operator=(const c4_Bytes& value);

  // Partial access to the value, defined with the free-standing rows.
  c4_Bytes Access(t4_i64 off, int len = 0) const;
  bool Modify(const c4_Bytes& data, t4_i64 off, int diff = 0) const;
};

// A subview value: the address of the subview's sequence.  Both directions
// are defined with the view class.
class c4_ViewRef : public c4_Reference {
public:
  using c4_Reference::c4_Reference;
  using c4_Reference::operator=;
  operator c4_View() const;
  c4_ViewRef& operator=(const c4_View& view);
};

// A row of its own: row 0 of a private, storage-less, one-row sequence.
class c4_Row : public c4_RowRef {
public:
  c4_Row();
  c4_Row(const c4_Row& other);
  c4_Row(const c4_RowRef& other);
  ~c4_Row();

  c4_Row& operator=(const c4_Row& other);
  c4_Row& operator=(const c4_RowRef& other);

  // Copies every property of row into this one, adding the missing ones.
  void ConcatRow(const c4_RowRef& row);

private:
  static c4_Cursor Allocate();
  static void Release(c4_Cursor cursor);
};

// A new row: a's properties, then those of b that a lacks; b's values win.
c4_Row operator+(const c4_RowRef& a, const c4_RowRef& b);

#endif
