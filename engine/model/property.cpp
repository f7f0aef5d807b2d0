// The process-wide property name registry and c4_Property.
#include "model/arrays.h"
#include "vellum/property.h"

#include <stdexcept>

namespace {

c4_StringArray* sNames = nullptr;  // spelling of each id's name
c4_DWordArray* sCounts = nullptr;  // live property objects per id

// ASCII-only, so that the registry does not depend on the locale.
bool SameNameNoCase(const char* a, const char* b) { return f4_CompareNoCase(a, b) == 0; }

int Register(const char* name) {
  if (sNames == nullptr) {
    sNames = new c4_StringArray;
    sCounts = new c4_DWordArray;
  }

  // Highest id first; the first byte with the case bit masked out rejects
  // most entries before the full comparison.
  for (int id = sNames->GetSize(); --id >= 0;) {
    const char* known = sNames->GetAt(id);
    if (((known[0] ^ name[0]) & ~0x20) != 0) continue;
    if (SameNameNoCase(known, name)) return id;
  }

  int id = 0;
  int n = sCounts->GetSize();
  while (id < n && sCounts->GetAt(id) != 0) ++id;
  if (id == n) {
    if (n >= c4_Property::kMaxIds) throw std::length_error("out of property ids");
    sNames->SetSize(n + 1);
    sCounts->SetSize(n + 1);
  }
  sCounts->SetAt(id, 0);
  sNames->SetAt(id, name);  // a reused id drops its previous name
  return id;
}

}  // namespace

c4_Property::c4_Property(char type, const char* name) : _id((short)Register(name)), _type(type) {
  Refs(+1);
}

c4_Property::c4_Property(const c4_Property& other) : _id(other._id), _type(other._type) {
  Refs(+1);
}

c4_Property::~c4_Property() { Refs(-1); }

c4_Property& c4_Property::operator=(const c4_Property& other) {
  other.Refs(+1);
  Refs(-1);
  _id = other._id;
  _type = other._type;
  return *this;
}

const char* c4_Property::Name() const { return sNames->GetAt(_id); }

int c4_Property::Refs(int delta) const {
  t4_i32& count = sCounts->ElementAt(_id);
  count += delta;
  return count;
}

void c4_Property::CleanupInternalData() {
  delete sNames;
  delete sCounts;
  sNames = nullptr;
  sCounts = nullptr;
}

int c4_Property::NumRegistered() { return sNames != nullptr ? sNames->GetSize() : 0; }
