// Properties name the columns of views; cursors and row references designate
// one row of one sequence; references read and write one value of one row.
//
// A property is a 16-bit id in a process-wide, case-insensitive name registry
// plus a type letter.  The letter is not part of the registry: within one
// view a name is one column, whatever letter is used to reach it.
#ifndef VELLUM_PROPERTY_H
#define VELLUM_PROPERTY_H

#include "vellum/values.h"

class c4_Sequence;
class c4_View;  // the view handle, built on the sequences
class c4_RowRef;
class c4_IntRef;
class c4_LongRef;
class c4_FloatRef;
class c4_DoubleRef;
class c4_StringRef;
class c4_BytesRef;
class c4_ViewRef;

class c4_Property {
public:
  enum { kMaxIds = 32768 };

  // Registers name when it is new.  Throws std::length_error when all
  // kMaxIds ids are held by live properties of other names.
  c4_Property(char type, const char* name);
  c4_Property(const c4_Property& other);
  ~c4_Property();
  c4_Property& operator=(const c4_Property& other);

  const char* Name() const;
  int GetId() const { return _id; }
  char Type() const { return _type; }

  // Adds delta to the number of live properties with this id; returns it.
  int Refs(int delta) const;

  // Frees the registry; only valid when no property object exists any more.
  static void CleanupInternalData();
  // Number of ids the registry holds (live or free), for tests.
  static int NumRegistered();

protected:
  short _id;
  char _type;
};

// A cursor designates row _index of sequence _seq.
class c4_Cursor {
public:
  c4_Cursor(c4_Sequence& seq, int index) : _seq(&seq), _index(index) {}

  c4_RowRef operator*() const;
  c4_RowRef operator[](int offset) const;

  c4_Cursor& operator++() { ++_index; return *this; }
  c4_Cursor operator++(int) { c4_Cursor old = *this; ++_index; return old; }
  c4_Cursor& operator--() { --_index; return *this; }
  c4_Cursor operator--(int) { c4_Cursor old = *this; --_index; return old; }
  c4_Cursor& operator+=(int n) { _index += n; return *this; }
  c4_Cursor& operator-=(int n) { _index -= n; return *this; }
  c4_Cursor operator+(int n) const { return c4_Cursor(*_seq, _index + n); }
  c4_Cursor operator-(int n) const { return c4_Cursor(*_seq, _index - n); }
  int operator-(const c4_Cursor& other) const { return _index - other._index; }

  friend bool operator==(const c4_Cursor& a, const c4_Cursor& b) {
    return a._seq == b._seq && a._index == b._index;
  }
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

protected:
  c4_Cursor _cursor;
};

// One value: a row and a property.  The property object must outlive it.
class c4_Reference {
public:
  c4_Reference(const c4_RowRef& row, const c4_Property& prop)
      : _cursor(row.Cursor()), _property(prop) {}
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

// Typed properties: a fixed letter, and applied to a row, a typed reference.
#define VELLUM_TYPED_PROP(Name, Letter, Ref)                               \
  class Name : public c4_Property {                                        \
  public:                                                                  \
    explicit Name(const char* name) : c4_Property(Letter, name) {}        \
    Ref operator()(const c4_RowRef& row) const { return Ref(row, *this); } \
  };

VELLUM_TYPED_PROP(c4_IntProp, 'I', c4_IntRef)
VELLUM_TYPED_PROP(c4_LongProp, 'L', c4_LongRef)
VELLUM_TYPED_PROP(c4_FloatProp, 'F', c4_FloatRef)
VELLUM_TYPED_PROP(c4_DoubleProp, 'D', c4_DoubleRef)
VELLUM_TYPED_PROP(c4_StringProp, 'S', c4_StringRef)
VELLUM_TYPED_PROP(c4_BytesProp, 'B', c4_BytesRef)
VELLUM_TYPED_PROP(c4_ViewProp, 'V', c4_ViewRef)

#undef VELLUM_TYPED_PROP

#endif
