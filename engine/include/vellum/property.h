// Properties name the columns of views; applied to a row, a typed property
// gives a typed reference to one value (vellum/row.h).
//
// A property is a 16-bit id in a process-wide, case-insensitive name registry
// plus a type letter.  The letter is not part of the registry: within one
// view a name is one column, whatever letter is used to reach it.
#ifndef VELLUM_PROPERTY_H
#define VELLUM_PROPERTY_H

#include "vellum/row.h"
#include "vellum/values.h"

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

// True when name can name a column that a structure text carries back:
// not empty, and without ",", "[", "]", ":", "^" or control characters.
// (Defined with the structure grammar.)
bool f4_IsColumnName(const char* name);

// Typed properties: a fixed letter, and applied to a row, a typed reference.
#define VELLUM_TYPED_PROP(Name, Letter, Ref)                               \
  class Name : public c4_Property {                                        \
  public:                                                                  \
    explicit Name(const char* name) : c4_Property(Letter, name) {}         \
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
