// Derived views kept alive over the top-level views while the run edits
// them, each checked after every step against what the model says it must
// show: selections list exactly the matching base rows in base order, sorted
// views all base rows in key order.
#ifndef VELLUM_SOAK_DERIVED_H
#define VELLUM_SOAK_DERIVED_H

#include <random>
#include <string>
#include <vector>

#include "model.h"

struct Derived {
  enum Kind { kSelect, kRange, kSelectText, kProjectSort, kSortReverse };
  Kind kind;
  std::string top;            // the top-level view it follows
  std::vector<ColDef> keys;   // criterion or sort columns, in order
  std::vector<bool> down;     // descending keys (kSortReverse)
  Cell low, high;             // criteria
  c4_View view;
};

// A random derived view over base (the top-level view top with fields defs
// and the model rows rows); false when the view has no column to use.
bool MakeDerived(const c4_View& base, const std::string& top, const std::vector<ColDef>& defs,
                 const std::vector<Row>& rows, std::mt19937& rng, Derived& out);
bool CheckDerived(const Derived& d, const c4_View& base, const std::vector<ColDef>& defs,
                  const std::vector<Row>& rows, std::string& why);

#endif
