// Free-standing rows of an int key "k" and an int value "v": the keys and
// rows the tests of keyed views (hash, ordered, derived) search and insert.
#ifndef VELLUM_TESTS_KEY_ROWS_H
#define VELLUM_TESTS_KEY_ROWS_H

#include "vellum/property.h"
#include "vellum/row.h"

inline c4_Row Key(int k) {
  c4_Row r;
  c4_IntProp("k")(r) = k;
  return r;
}

inline c4_Row KeyValue(int k, int v) {
  c4_Row r = Key(k);
  c4_IntProp("v")(r) = v;
  return r;
}

#endif
