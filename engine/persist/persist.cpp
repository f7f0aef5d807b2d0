// c4_Persist: the services columns use.
#include "persist/persist.h"

#include "persist/strategy.h"

c4_Persist::c4_Persist(c4_Strategy& strategy, bool owned, int mode)
    : _strategy(strategy), _owned(owned), _mode(mode) {}

c4_Persist::~c4_Persist() {
  if (_owned) delete &_strategy;
}

void c4_Persist::OccupySpace(t4_i64, t4_i64) {}

t4_i32 c4_Persist::LookupAside(t4_i32) { return 0; }

void c4_Persist::ApplyAside(t4_i32, c4_Column&) {}
