// c4_Persist and the commit-aside store: attaching it, and the lookups that
// rebuild columns from its differences.
#include "persist/differ.h"
#include "persist/persist.h"
#include "vellum/strategy.h"

bool c4_Persist::SetAside(c4_Storage& aside) {
  DropAside();
  _aside = new c4_Differ(aside);
  Rollback(false);
  return true;
}

void c4_Persist::DropAside() {
  delete _aside;
  _aside = nullptr;
}

// Base bytes of a difference must lie inside the base file's data.
t4_i32 c4_Persist::LookupAside(t4_i32 id) { return _aside != nullptr ? _aside->BaseOfDiff(id, _dataEnd) : 0; }

bool c4_Persist::CheckAside(t4_i32 id, t4_i64 size) {
  return _aside != nullptr && _aside->CheckDiff(id, size, _dataEnd);
}

t4_i64 c4_Persist::ApplyAside(t4_i32 id, c4_Column& column) {
  return _aside != nullptr ? _aside->ApplyDiff(id, column, _dataEnd) : 0;
}

void c4_Persist::AsideWalk(c4_Bytes& walk) {
  if (_aside != nullptr) _aside->GetRoot(walk);
}
